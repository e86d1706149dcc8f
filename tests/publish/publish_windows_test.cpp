#include "folder_link.h"
#include "temp_folder.h"

#include "publish/folder_tree.h"
#include "publish/key_file_security.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// What only Windows (and Wine) does to publish: links are reparse points that the C++
// library's own look at a path goes through, and key files are guarded by access lists.
namespace {

using testing_support::FolderLink;
using testing_support::TempFolder;

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "<missing " + path + ">";
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct PublishRun {
    DWORD code = 0;
    std::string output;
};

// Runs the built publish.exe to its end: its exit code and what it wrote.
PublishRun runPublish(const std::string& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return {GetLastError() + 1000, "no pipe"};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = "publish.exe " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const std::string exe = testing_support::windowsPathOfBuildFile(PUBLISH_EXE);
    const BOOL started = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    PublishRun run;
    if (!started) {
        CloseHandle(readEnd);
        return {GetLastError() + 1000, "not started"};
    }
    char block[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, block, sizeof block, &got, nullptr) && got > 0) run.output.append(block, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &run.code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The served folder is deleted once replaced; a link a writer of the web root put in it
// must not take its target along.
TEST(PublishOnWindows, RefusesToReplaceAServedFolderHoldingALink) {
    // Named by the time as well: a run that broke off leaves a folder that Wine's process
    // numbers would give the next run again.
    TempFolder temp("publish_links_" + std::to_string(GetTickCount64()));
    CreateDirectoryA(temp.path("release").c_str(), nullptr);
    writeFile(temp.path("release\\main.exe"), "program");
    CreateDirectoryA(temp.path("thesis").c_str(), nullptr);
    writeFile(temp.path("thesis\\chapter1.txt"), "years of work");
    const PublishRun keygen = runPublish("keygen " + quoted(temp.path("publisher.key")));
    ASSERT_EQ(keygen.code, 0u) << keygen.output;
    const std::string release = "release " + quoted(temp.path("release")) + " " + quoted(temp.path("served")) +
                                " --key " + quoted(temp.path("publisher.key")) + " --mirror http://127.0.0.2/files/" +
                                " --history " + quoted(temp.path("history"));
    const PublishRun first = runPublish(release);
    ASSERT_EQ(first.code, 0u) << first.output;
    const std::string list = readFile(temp.path("served\\updatelist.txt"));

    const FolderLink link(temp.path("served\\album"), "..\\thesis");
    ASSERT_TRUE(link.made());
    const PublishRun refused = runPublish(release);
    EXPECT_EQ(refused.code, 1u) << refused.output;
    EXPECT_NE(refused.output.find("album: a symbolic link or junction"), std::string::npos) << refused.output;
    EXPECT_EQ(readFile(temp.path("thesis\\chapter1.txt")), "years of work");
    EXPECT_EQ(readFile(temp.path("served\\updatelist.txt")), list);
}

// Without --history the history goes to the user's own data folder, never beside the
// served folder; and config's CR LF lines come out as they are, not as CR CR LF from the
// standard output's text mode.
TEST(PublishOnWindows, HistoryInLocalAppDataAndConfigBytesUntranslated) {
    TempFolder temp("publish_config_" + std::to_string(GetTickCount64()));
    CreateDirectoryA(temp.path("release").c_str(), nullptr);
    writeFile(temp.path("release\\main.exe"), "program");
    const PublishRun keygen = runPublish("keygen " + quoted(temp.path("publisher.key")));
    ASSERT_EQ(keygen.code, 0u) << keygen.output;
    const std::string publicKey = keygen.output.substr(10, keygen.output.find_first_of("\r\n") - 10);
    const PublishRun release = runPublish("release " + quoted(temp.path("release")) + " " + quoted(temp.path("served")) +
                                          " --key " + quoted(temp.path("publisher.key")) +
                                          " --mirror http://127.0.0.2/files/");
    ASSERT_EQ(release.code, 0u) << release.output;
    EXPECT_FALSE(exists(temp.path("served.history")));
    char localAppData[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableA("LOCALAPPDATA", localAppData, MAX_PATH), 0u);
    const std::string kept = "history kept in " + std::string(localAppData) + "\\publish\\history\\served-";
    const std::size_t at = release.output.find(kept);
    ASSERT_NE(at, std::string::npos) << release.output;
    const std::string history = release.output.substr(at + 16, release.output.find_first_of("\r\n", at) - at - 16);
    EXPECT_TRUE(exists(history + "\\publish-history.txt")) << history;
    std::filesystem::remove_all(history);

    const PublishRun config = runPublish("config " + quoted(temp.path("served")) +
                                         " --server-url http://127.0.0.1/muralis/ --public-key " + publicKey);
    ASSERT_EQ(config.code, 0u) << config.output;
    EXPECT_EQ(config.output, "[SoftSetInfo]\r\nServerUrl=http://127.0.0.1/muralis/\r\nServerUrlFileName=serverurl.txt\r\n"
                             "UpdateFileList=updatelist.txt\r\nPublicKey=" + publicKey + "\r\n");
}

bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// The walk that deletes old folders asks each entry for the reparse point attribute: the
// library's own symlink_status is stat on Windows, and would lead it into the target.
// Windows' RemoveDirectory deletes a link to a folder as the link; Wine's acts on the
// target and fails on one that is not empty (checked: ERROR_DIR_NOT_EMPTY), so there the
// walk stops at the link with an error, and the target is what must survive.
TEST(PublishOnWindows, DeletesAFolderWithALinkInsideButNotWhatTheLinkLeadsTo) {
    TempFolder temp("publish_tree");
    CreateDirectoryA(temp.path("thesis").c_str(), nullptr);
    writeFile(temp.path("thesis\\chapter1.txt"), "years of work");
    CreateDirectoryA(temp.path("old").c_str(), nullptr);
    CreateDirectoryA(temp.path("old\\delta").c_str(), nullptr);
    writeFile(temp.path("old\\delta\\a.zst"), "compressed");
    writeFile(temp.path("old\\main.exe"), "program");
    const FolderLink link(temp.path("old\\delta\\album"), "..\\..\\thesis");
    ASSERT_TRUE(link.made());

    bool deleted = true;
    try {
        publish::removeFolderTree(temp.path("old"));
    } catch (const std::exception& error) {
        deleted = false;
        EXPECT_TRUE(underWine()) << error.what();
        EXPECT_NE(std::string(error.what()).find("cannot delete the link"), std::string::npos) << error.what();
    }

    EXPECT_EQ(exists(temp.path("old")), !deleted);
    EXPECT_EQ(readFile(temp.path("thesis\\chapter1.txt")), "years of work");
}

// A security descriptor from its SDDL text, freed at the end of the scope.
class Descriptor {
public:
    explicit Descriptor(const char* sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor_, nullptr);
    }
    ~Descriptor() { LocalFree(descriptor_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The user the check runs for, and another account of the same machine.
constexpr const char* user = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr const char* other = "S-1-5-21-1004336348-1177238915-682003330-1002";

std::string sddl(const std::string& owner, const std::string& dacl) { return "O:" + owner + "D:" + dacl; }
std::string allowed(const std::string& rights, const std::string& account) { return "(A;;" + rights + ";;;" + account + ")"; }

// Who owns and who reads a key file decides; security that cannot be read refuses it.
TEST(PublishOnWindows, KeyFileSecurityOpenToAnotherAccountOrUnreadableIsRefused) {
    PSID userSid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(user, &userSid));
    const std::string mine = allowed("FA", user);
    const struct {
        const char* what;
        std::string sddl;  // empty: the security could not be read
        std::string refusal;  // empty: the key is the user's alone
    } cases[] = {
        {"the user's alone", sddl(user, "P" + mine), ""},
        {"the user's, the system's and the administrators'", sddl(user, mine + allowed("FA", "SY") + allowed("FA", "BA")), ""},
        {"owned by the administrators", sddl("BA", mine), ""},
        {"owned by another account", sddl(other, "P" + mine), "is owned by another account of this machine (*" + std::string(other)},
        {"readable by everyone", sddl(user, mine + allowed("FR", "WD")), "can be read by other accounts of this machine (*S-1-1-0)"},
        {"readable by another account", sddl(user, mine + allowed("FR", other)), "(*" + std::string(other) + ")"},
        // Without "D:" the descriptor has no access list, which lets everyone in. (Wine reads
        // "D:NO_ACCESS_CONTROL" as an empty list, which lets nobody in.)
        {"without an access list", "O:" + std::string(user), "(*S-1-1-0)"},
        {"security that could not be read", "", "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Descriptor descriptor(c.sddl.c_str());
        EXPECT_TRUE(c.sddl.empty() || descriptor.get() != nullptr) << c.sddl;
        const std::optional<std::string> exposure =
            publish::exposureOfSecurity("C:\\keys\\release.key", c.sddl.empty() ? nullptr : descriptor.get(), userSid);
        if (c.refusal.empty()) {
            EXPECT_FALSE(exposure) << *exposure;
        } else if (!exposure) {
            ADD_FAILURE() << "taken as the user's alone";
        } else {
            EXPECT_NE(exposure->find(c.refusal), std::string::npos) << *exposure;
            EXPECT_NE(exposure->find("icacls \"C:\\keys\\release.key\" /inheritance:r"), std::string::npos) << *exposure;
        }
    }
    LocalFree(userSid);
}

}  // namespace
