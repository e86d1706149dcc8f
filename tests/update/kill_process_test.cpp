#include "temp_folder.h"

#include "update/Unit_KillProcess.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;
using winui::KernelHandle;

constexpr DWORD kEndWaitMs = 10000;
constexpr DWORD kSleepingProbeExit = 7;

std::string pidText() { return std::to_string(GetCurrentProcessId()); }

// How many processes the system lists under this executable name, letter case aside; read
// through the wide snapshot calls, apart from the code under test.
int listedCount(const std::string& ansiName) {
    const std::wstring name = winui::wideFromAnsi(ansiName);
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (CompareStringOrdinal(entry.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) ++count;
    return count;
}

bool waitUntilListed(const std::string& name, int count) {
    for (int i = 0; i < 200; ++i, Sleep(50))
        if (listedCount(name) == count) return true;
    return false;
}

bool running(const KernelHandle& process) { return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }

// The exit code once the process has ended, or STILL_ACTIVE when it goes on past the wait.
DWORD exitCodeAtEnd(const KernelHandle& process) {
    if (WaitForSingleObject(process.get(), kEndWaitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

class KillTaskTest : public ::testing::Test {
protected:
    ~KillTaskTest() override {
        for (KernelHandle& process : started_)
            if (running(process)) TerminateProcess(process.get(), 1);
    }

    // A copy of the probe program under this name (a relative path), in a folder of its own.
    std::string install(const std::string& name) {
        const std::string exe = folder_.path(name);
        CreateDirectoryA(exe.substr(0, exe.rfind('\\')).c_str(), nullptr);
        EXPECT_TRUE(CopyFileA(testing_support::windowsPathOfBuildFile(TASK_PROBE_EXE).c_str(), exe.c_str(), FALSE));
        return exe;
    }

    std::string path(const std::string& relative) const { return folder_.path(relative); }

    const KernelHandle& start(const std::string& exe, const std::string& mode) {
        std::string commandLine = "\"" + exe + "\" " + mode;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // No console: Wine can leave the console host of a console program terminated
        // while it starts, and that host would keep the test's output open.
        EXPECT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                   nullptr, &startup, &info));
        KernelHandle thread(info.hThread);
        started_.emplace_back(info.hProcess);
        return started_.back();
    }

private:
    TempFolder folder_{"kill_task"};
    // A deque keeps the handles where they are as more are started.
    std::deque<KernelHandle> started_;
};

TEST_F(KillTaskTest, EndsEveryProcessOfTheNameWhateverTheCaseOfItsLatinLetters) {
    const std::string sleeper = winui::ansiFromWide(L"Sleeper休眠_") + pidText() + ".exe";
    const std::string exe = install(sleeper);
    const KernelHandle& first = start(exe, "sleep");
    const KernelHandle& second = start(exe, "sleep");
    ASSERT_TRUE(waitUntilListed(sleeper, 2));

    EXPECT_NE(KillTask(winui::ansiFromWide(L"sLEEPER休眠_") + pidText() + ".EXE"), 0);
    EXPECT_EQ(exitCodeAtEnd(first), 0u) << "terminated with exit code 0, not slept out";
    EXPECT_EQ(exitCodeAtEnd(second), 0u);
}

TEST_F(KillTaskTest, NameThatMatchesNoProcessStopsNothing) {
    const std::string sleeper = "Sleeper_" + pidText() + ".exe";
    const KernelHandle& probe = start(install(sleeper), "sleep");
    ASSERT_TRUE(waitUntilListed(sleeper, 1));

    const std::string unlike[] = {
        "Sleeper_" + pidText() + ".ex",   "leeper_" + pidText() + ".exe",
        "Sleeper_" + pidText(),           "Sleeper_" + pidText() + ".exe ",
        "\\Sleeper_" + pidText() + ".exe", "",
    };
    for (const std::string& name : unlike) EXPECT_EQ(KillTask(name), 0) << "\"" << name << "\"";
    EXPECT_TRUE(running(probe));
}

TEST_F(KillTaskTest, NeverEndsTheProcessThatAsks) {
    // Both run from the same file: the asking one stops its twin and lives on.
    const std::string twin = "Twin_" + pidText() + ".exe";
    const std::string exe = install(twin);
    const KernelHandle& sleeping = start(exe, "sleep");
    ASSERT_TRUE(waitUntilListed(twin, 1));

    EXPECT_EQ(exitCodeAtEnd(start(exe, "kill-own-name")), 42u);
    EXPECT_EQ(exitCodeAtEnd(sleeping), 0u);
}

TEST_F(KillTaskTest, PathBoundFormEndsOnlyTheProgramAtThatPlaceAndReturnsOnceItHasEnded) {
    // A program outside the folder that has the installed file's name, as "setup.exe" or
    // "python.exe" of a release meet theirs on a user's machine.
    const std::string name = "Probe_" + pidText() + ".exe";
    const std::string installed = install("Tools\\" + name);
    const KernelHandle& inside = start(installed, "sleep");
    const KernelHandle& outside = start(install(name), "sleep");
    ASSERT_TRUE(waitUntilListed(name, 2));

    EXPECT_EQ(KillTaskAt(installed), 1);
    EXPECT_EQ(WaitForSingleObject(inside.get(), 0), WAIT_OBJECT_0) << "gone by the time KillTaskAt returns";
    EXPECT_EQ(exitCodeAtEnd(inside), 0u) << "terminated, not slept out";
    EXPECT_TRUE(running(outside));
}

// What the path-bound form asked of the wait, and how long the process it ended took.
struct EndWaits {
    static inline std::vector<DWORD> asked;
    static inline DWORD answer = WAIT_OBJECT_0;
    static DWORD WINAPI wait(HANDLE, DWORD milliseconds) {
        asked.push_back(milliseconds);
        return answer;
    }
};

// On Windows a terminated process goes on ending a while and its image stays locked until
// it is gone; Wine has ended it before TerminateProcess returns, so the wait stands in.
TEST_F(KillTaskTest, PathBoundFormWaitsForEachProcessItEndsAndCountsOnlyThoseGone) {
    const std::string name = "Probe_" + pidText() + ".exe";
    const std::string installed = install(name);
    for (const DWORD answer : {DWORD{WAIT_OBJECT_0}, DWORD{WAIT_TIMEOUT}}) {
        SCOPED_TRACE(answer);
        start(installed, "sleep");
        ASSERT_TRUE(waitUntilListed(name, 1));
        EndWaits::asked.clear();
        EndWaits::answer = answer;
        EXPECT_EQ(KillTaskAt(installed, EndWaits::wait), answer == WAIT_OBJECT_0 ? 1 : 0);
        EXPECT_EQ(EndWaits::asked, std::vector<DWORD>{ProcessEndWaitMs});
        ASSERT_TRUE(waitUntilListed(name, 0));
    }
}

TEST_F(KillTaskTest, PathBoundFormComparesThePathsAsTheSystemResolvesThem) {
    const std::string name = "Probe_" + pidText() + ".exe";
    const std::string installed = install("Tools\\" + name);
    const KernelHandle& other = start(install(name), "sleep");
    char shortForm[MAX_PATH] = "";
    GetShortPathNameA(installed.c_str(), shortForm, MAX_PATH);
    const std::string same[] = {
        installed,
        path("TOOLS\\PROBE_" + pidText() + ".EXE"),
        path("Tools/" + name),
        path("Tools\\.\\" + name),
        path("Other\\..\\Tools\\" + name),
        shortForm,
    };
    for (const std::string& spelling : same) {
        const KernelHandle& probe = start(installed, "sleep");
        ASSERT_TRUE(waitUntilListed(name, 2)) << spelling;
        EXPECT_EQ(KillTaskAt(spelling), 1) << spelling;
        EXPECT_EQ(exitCodeAtEnd(probe), 0u) << spelling;
    }

    const KernelHandle& probe = start(installed, "sleep");
    ASSERT_TRUE(waitUntilListed(name, 2));
    const std::string unlike[] = {
        path("Tools\\"), path("Tools"), path("Tools\\" + name.substr(0, name.size() - 1)),
        path("Tools2\\" + name), name, "",
    };
    for (const std::string& spelling : unlike) EXPECT_EQ(KillTaskAt(spelling), 0) << "\"" << spelling << "\"";
    EXPECT_TRUE(running(probe));
    EXPECT_TRUE(running(other));
}

TEST_F(KillTaskTest, PathBoundFormNeverEndsTheProcessThatAsks) {
    const std::string exe = install("Twin_" + pidText() + ".exe");
    const KernelHandle& sleeping = start(exe, "sleep");
    ASSERT_TRUE(waitUntilListed("Twin_" + pidText() + ".exe", 1));

    EXPECT_EQ(exitCodeAtEnd(start(exe, "kill-own-image")), 42u);
    EXPECT_EQ(exitCodeAtEnd(sleeping), 0u);
}

// The attributes of the privilege in the token of this process; nothing when the token
// does not hold it.
std::optional<DWORD> privilegeAttributes(const char* name) {
    HANDLE opened = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened);
    KernelHandle token(opened);
    LUID luid{};
    LookupPrivilegeValueA(nullptr, name, &luid);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) return std::nullopt;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& held = privileges->Privileges[i];
        if (held.Luid.LowPart == luid.LowPart && held.Luid.HighPart == luid.HighPart) return held.Attributes;
    }
    return std::nullopt;
}

bool privilegeEnabled(const char* name) {
    std::optional<DWORD> attributes = privilegeAttributes(name);
    return attributes && (*attributes & SE_PRIVILEGE_ENABLED);
}

TEST(Privileges, SetPrivilegeTurnsAPrivilegeOnAndOffAndReportsADeniedChange) {
    const char* privilege = "SeShutdownPrivilege";
    ASSERT_TRUE(privilegeAttributes(privilege)) << "the token of this account holds no such privilege";
    HANDLE opened = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &opened));
    KernelHandle token(opened);

    SetLastError(ERROR_ACCESS_DENIED);  // an earlier failure decides nothing
    EXPECT_TRUE(SetPrivilege(token.get(), privilege, true));
    EXPECT_TRUE(privilegeEnabled(privilege));
    EXPECT_TRUE(SetPrivilege(token.get(), privilege, false));
    EXPECT_FALSE(privilegeEnabled(privilege));

    // A token opened only for reading cannot be adjusted.
    HANDLE readOnly = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &readOnly));
    KernelHandle queryToken(readOnly);
    EXPECT_FALSE(SetPrivilege(queryToken.get(), privilege, true));
    EXPECT_FALSE(privilegeEnabled(privilege));
}

TEST(Privileges, DebugPrivilegeIsEnabledWhereTheAccountHoldsIt) {
    const bool held = privilegeAttributes("SeDebugPrivilege").has_value();
    EXPECT_EQ(EnableDebugPrivilege(), held);
    EXPECT_EQ(privilegeEnabled("SeDebugPrivilege"), held);
}

}  // namespace
