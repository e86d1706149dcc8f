#include "held_file.h"
#include "loopback_servers.h"
#include "polling.h"
#include "process_start.h"
#include "sleeping_probe.h"
#include "updater_run.h"

#include "core/install_journal.h"
#include "core/sha256.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;
namespace servers = loopback_servers;
using servers::requestsHolding;
using e2e::UpdaterFolder;
using e2e::UpdaterRun;

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void serve(const std::string& relative, const std::string& bytes) {
    servers::serveFile(relative, bytes, std::chrono::system_clock::now() - std::chrono::hours(1));
}

// A configuration for the nginx main server, with both list names and these extra lines.
std::string config(const std::string& extra = "") {
    return "ServerUrl=" + servers::nginxUrl() + "upd/\r\nServerUrlFileName=ServerUrl.txt\r\n"
           "UpdateFileList=UpdateList.txt\r\n" + extra;
}

// Lists on the main server naming one mirror, the second nginx address on port 80.
void publishLists(const std::string& updateList) {
    serve("upd/serverurl.txt", servers::mirrorUrl() + "files/\r\n");
    serve("upd/updatelist.txt", updateList);
}

TEST(UpdaterE2e, WithoutConfigurationTheWindowSaysWhyAndClosesAfterAboutThreeSeconds) {
    UpdaterFolder folder;
    const auto started = e2e::Clock::now();
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(15000));
    const auto took = e2e::elapsedSince(started).count();
    EXPECT_TRUE(run.windowWasShown());
    EXPECT_EQ(run.log(), (std::vector<std::wstring>{L"缺少配置文件,无法进行更新...", L"正在退出升级程序..."}));
    EXPECT_GE(took, 2900);
    EXPECT_LT(took, 8000);
}

TEST(UpdaterE2e, ClosedMainServerPortFetchesNoListAndCloses) {
    UpdaterFolder folder;
    folder.writeConfig("ServerUrl=http://127.0.0.1:9/upd/\r\nServerUrlFileName=ServerUrl.txt\r\nUpdateVisible=true\r\n");
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(30000));
    EXPECT_TRUE(run.logHas(L"升级主服务器繁忙,请稍候再升级."));
    EXPECT_TRUE(run.logHas(L"-->无法连接http://127.0.0.1:9/upd/: 无法连接到服务器")) << run.logText();
    EXPECT_EQ(run.program().waitForExit(0), std::optional<DWORD>(1)) << "a failed run";
    EXPECT_FALSE(run.windowWasShown()) << "a silent run";
    EXPECT_FALSE(folder.read("serverurl.txt"));
    // Nobody saw the run: its log file says how it went.
    const std::optional<std::string> logFile = folder.read("update.log");
    ASSERT_TRUE(logFile);
    const std::wstring logged = winui::wideFromAnsi(*logFile);
    EXPECT_NE(logged.find(L" 升级程序启动,版本:"), std::wstring::npos) << logged;
    EXPECT_NE(logged.find(L" 升级主服务器繁忙,请稍候再升级.\r\n"), std::wstring::npos) << logged;
    EXPECT_TRUE(logged.ends_with(L" 本次升级结束:更新失败(升级主服务器繁忙,请稍候再升级.).\r\n")) << logged;
}

// A run that ended between two moves of its install stage (a power cut, a kill): the next
// start puts the old release back before anything else, whatever its run then does.
TEST(UpdaterE2e, StartAfterAnInstallCutBetweenTwoMovesPutsTheOldReleaseBack) {
    UpdaterFolder folder;
    folder.writeConfig("ServerUrl=http://127.0.0.1:9/upd/\r\nServerUrlFileName=ServerUrl.txt\r\n");
    // main.exe is moved in (its backup beside it), skins\new.bmp and a.dll still wait.
    folder.write("main.exe", "new main");
    folder.write("main.exe#old", "old main");
    folder.write("a.dll", "old library");
    folder.write("Update\\#2", "new picture");
    folder.write("Update\\#3", "new library");
    const core::InstallJournal journal{{{"main.exe", "", true, "#old", core::sha256("new main")},
                                        {"new.bmp", "skins\\", false, "#old", core::sha256("new picture")},
                                        {"a.dll", "", true, "#old", core::sha256("new library")}},
                                       false};
    folder.write("Update\\#install.journal", core::printJournal(journal));
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(30000)) << run.logText();

    ASSERT_GE(run.log().size(), 2u) << run.logText();
    EXPECT_EQ(run.log()[0], L"上次更新未完成安装,正在恢复原有文件...");
    EXPECT_EQ(run.log()[1], L"已恢复原有文件.");
    EXPECT_EQ(folder.read("main.exe"), "old main");
    EXPECT_EQ(folder.read("a.dll"), "old library");
    EXPECT_FALSE(folder.read("main.exe#old"));
    EXPECT_FALSE(folder.read("skins\\new.bmp"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Update")) << "nothing left for the close to keep";
}

TEST(UpdaterE2e, ListTheServerDoesNotHaveIsAFailedDownloadAndTheOneOnDiskStays) {
    serve("gone/serverurl.txt", servers::mirrorUrl() + "files/\r\n");
    UpdaterFolder folder;
    folder.writeConfig("ServerUrl=" + servers::nginxUrl() + "gone/\r\nServerUrlFileName=ServerUrl.txt\r\n"
                       "UpdateFileList=UpdateList.txt\r\nUpdateVisible=true\r\n");
    folder.write("updatelist.txt", "old list");
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(30000));
    EXPECT_TRUE(run.logHas(L"serverurl.txt下载成功."));
    EXPECT_TRUE(run.logHas(L"updatelist.txt下载失败.")) << "a 404 page is no list";
    EXPECT_EQ(folder.read("updatelist.txt"), "old list");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().extension(), L".tmp") << "the refused transfer leaves nothing behind";
    EXPECT_EQ(requestsHolding("GET /gone/updatelist.txt" + e2e::todayQuery() + " ").size(), 1u);
}

TEST(UpdaterE2e, SecondCopyEndsAtOnce) {
    UpdaterFolder folder;
    folder.writeConfig(config("UpdateVisible=true\r\n"));
    UpdaterRun first(folder);
    ASSERT_TRUE(e2e::waitUntil(e2e::milliseconds(10000), [&] { return first.program().mainWindow() != nullptr; }));
    e2e::RunningProgram second(folder.executable(), folder.path(), e2e::kUpdaterCaption);
    EXPECT_EQ(second.waitForExit(5000), std::optional<DWORD>(2)) << "not this copy's update to do";
    EXPECT_TRUE(first.program().running());
}

// The folder is named as 32-bit programs' folders are ("C:\Program Files (x86)\…") and as
// Explorer names a second new folder ("新建文件夹 (2)"), with "&" and "^" besides: the
// command interpreter runs the hand-over script whatever the path holds.
TEST(UpdaterE2e, WholeUpdateFetchesChecksInstallsRestartsAndReplacesItself) {
    const std::string newMain = fileBytes(e2e::builtStartProbe());
    const std::string skin(1234, 's');
    publishLists("new.dat|5|\r\n"
                 "Skin.BMP|1,234|Skins\\\r\n"
                 "same.txt|4|\r\n"
                 "main.exe|" + std::to_string(newMain.size()) + "|\r\n"
                 "update.rar|11|\r\n");
    serve("files/new.dat", "fresh");
    serve("files/skin.bmp", skin);
    serve("files/same.txt", "SAME");
    serve("files/main.exe", newMain);
    serve("files/update.rar", "next update");

    // "%PATH%" and "!x!" would be read as variables by a script that held the folder's name.
    UpdaterFolder folder(L"新建文件夹 (2) & ^x86 %PATH% !x!");
    folder.writeConfig(config("ProcessName=Main.EXE\r\nUpdatedRunProcessName=True\r\n"));
    folder.write("same.txt", "same");
    std::filesystem::copy_file(e2e::builtTaskProbe(), folder.path() / L"main.exe");
    // The main program is running when the update comes.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION running{};
    std::wstring line = L"\"" + (folder.path() / L"main.exe").wstring() + L"\" sleep";
    ASSERT_TRUE(e2e::startProcess(nullptr, line, FALSE, 0, folder.path().c_str(), startup, running));
    CloseHandle(running.hThread);

    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(90000));
    // Windows holds the image of a process that has ended for a while yet, and longer on a
    // loaded machine: the script must still put the new updater in place once it is let go.
    const std::filesystem::path updater = folder.path() / L"update.exe";
    HeldFile image(winui::ansiFromWide(updater.wstring()));
    image.releaseAfter(5s);
    EXPECT_TRUE(e2e::waitUntil(10s, [&] { return std::filesystem::exists(folder.path() / L"update.new"); }))
        << "the updater's copy waits for the held updater";
    const std::wstring mirror = winui::wideFromAnsi(servers::mirrorUrl()) + L"files/";
    EXPECT_TRUE(run.logHas(L"最快的升级站点是:" + mirror));
    for (const wchar_t* done : {L"-->new.dat校验成功. ", L"-->skin.bmp校验成功. ", L"-->main.exe校验成功. ",
                                L"-->update.rar校验成功. ", L"same.txt不需要更新...", L"正在安装更新文件...",
                                L"更新文件安装完成.", L"程序更新成功..."})
        EXPECT_TRUE(run.logHas(done)) << done;
    EXPECT_TRUE(run.windowWasShown());
    const auto& lists = run.lists();
    EXPECT_NE(std::find(lists.begin(), lists.end(), std::vector<std::wstring>{mirror}), lists.end())
        << "the server list is loaded into the developer page";
    EXPECT_NE(std::find(lists.begin(), lists.end(), std::vector<std::wstring>{L"serverurl.txt", L"updatelist.txt"}),
              lists.end())
        << "the list names of the configuration";

    EXPECT_EQ(WaitForSingleObject(running.hProcess, 0), WAIT_OBJECT_0) << "the old main program was ended";
    CloseHandle(running.hProcess);
    EXPECT_EQ(folder.read("new.dat"), "fresh");
    EXPECT_EQ(folder.read("skins\\skin.bmp"), skin);
    EXPECT_EQ(folder.read("same.txt"), "same");
    EXPECT_EQ(folder.read("main.exe"), newMain);
    EXPECT_TRUE(e2e::waitUntil(e2e::milliseconds(10000), [&] { return folder.read("started.txt").has_value(); }))
        << "the new main program was started at the close";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Update")) << "the download folder goes at the close";
    // Only the script's end is watched: reading update.exe meanwhile would hold it open and
    // make the script's move fail.
    EXPECT_TRUE(e2e::waitUntil(45s, [&] { return !std::filesystem::exists(folder.path() / L"Up_Update.bat"); }))
        << "the script removed itself";
    EXPECT_EQ(folder.read("update.exe"), "next update") << "the updater replaced itself after it ended";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"update.new"));

    const std::string query = e2e::todayQuery();
    for (const char* list : {"/upd/serverurl.txt", "/upd/updatelist.txt"})
        EXPECT_EQ(requestsHolding(std::string("GET ") + list + query + " ").size(), 1u) << list;
    for (const char* file : {"/files/new.dat", "/files/skin.bmp", "/files/main.exe", "/files/update.rar"}) {
        const std::vector<std::string> requests = requestsHolding(std::string("GET ") + file + query + " HTTP/1.1");
        ASSERT_EQ(requests.size(), 1u) << file;
        EXPECT_NE(requests[0].find("agent=\"UtilMind HTTPGet\""), std::string::npos) << requests[0];
    }
    EXPECT_TRUE(requestsHolding("same.txt").empty()) << "an unchanged file is not fetched";
}

// Has Wine prefer a library beside the updater to its own of the same names, for every
// update.exe started while the object lives (its application settings in the prefix's
// registry; the environment's WINEDLLOVERRIDES does not reach a program started from here).
class NativeLibrariesFirst {
public:
    explicit NativeLibrariesFirst(const std::vector<std::wstring>& names) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
            throw std::runtime_error("the library choices cannot be set");
        const wchar_t order[] = L"native,builtin";
        for (const std::wstring& name : names)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
        RegCloseKey(key);
    }
    ~NativeLibrariesFirst() { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

private:
    static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\update.exe\\DllOverrides";
};

// Windows takes a library it does not know as one of its own from the program's folder
// first; Wine does so when asked to prefer a native library. Libraries dropped
// there under the names of those the updater loads, each leaving a mark once loaded, are
// never loaded during a whole run: its echo (icmp.dll), its lists and files (wininet.dll).
TEST(UpdaterE2e, LibrariesPlantedBesideTheUpdaterAreNeverLoaded) {
    const std::vector<std::wstring> planted{L"icmp.dll", L"wininet.dll"};
    {
        // The planted library leaves its mark once loaded (by a name Wine has no library
        // of its own for, so that this process, which was started without the choice
        // below, loads it).
        e2e::ProgramFolder probe(e2e::builtPlantedLibrary(L"icmp.dll"));
        const std::filesystem::path canary = probe.path() / L"canary.dll";
        std::filesystem::rename(probe.executable(), canary);
        HMODULE loaded = LoadLibraryExW(canary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_TRUE(loaded);
        FreeLibrary(loaded);
        ASSERT_TRUE(std::filesystem::exists(probe.path() / L"canary.dll.loaded"));
    }
    publishLists("new.dat|5|\r\n");
    serve("files/new.dat", "fresh");
    UpdaterFolder folder;
    folder.writeConfig(config("UpdateVisible=true\r\n"));
    for (const std::wstring& name : planted)
        std::filesystem::copy_file(e2e::builtPlantedLibrary(name), folder.path() / name);
    const NativeLibrariesFirst nativeFirst({L"icmp", L"wininet"});
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000));
    EXPECT_TRUE(run.logHas(L"最快的升级站点是:" + winui::wideFromAnsi(servers::mirrorUrl()) + L"files/"))
        << run.logText();
    EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("new.dat"), "fresh");
    for (const std::wstring& name : planted)
        EXPECT_FALSE(std::filesystem::exists(folder.path() / (name + L".loaded"))) << winui::ansiFromWide(name);
}

TEST(UpdaterE2e, FileInASubfolderEndsOnlyTheProgramRunningFromItNotOneOfTheSameNameElsewhere) {
    publishLists("task_probe.exe|8|Tools\\\r\n");
    serve("files/task_probe.exe", "new tool");
    UpdaterFolder folder;
    folder.writeConfig(config("UpdateVisible=true\r\n"));
    const std::filesystem::path tool = folder.prepare(L"Tools\\task_probe.exe");
    std::filesystem::copy_file(e2e::builtTaskProbe(), tool);
    // An unrelated program of the same name, outside the program folder.
    e2e::ProgramFolder elsewhere(e2e::builtTaskProbe());
    e2e::SleepingProbe unrelated(elsewhere.executable());
    e2e::SleepingProbe installed(tool);
    ASSERT_TRUE(unrelated.started() && installed.started());

    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000));
    EXPECT_TRUE(run.logHas(L"task_probe.exe正在更新...")) << run.logText();
    EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("Tools\\task_probe.exe"), "new tool");
    EXPECT_FALSE(installed.running()) << "the program at the installed place was ended";
    EXPECT_TRUE(unrelated.running()) << "the program of the same name elsewhere lives on";
}

TEST(UpdaterE2e, SizeMismatchLeavesTheInstalledFileAndEndsTheRun) {
    publishLists("data.bin|99|\r\n");
    serve("files/data.bin", "tiny");
    UpdaterFolder folder;
    folder.writeConfig(config("UpdateVisible=true\r\n"));
    folder.write("data.bin", "installed");
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000));
    EXPECT_TRUE(run.logHas(L"-->data.bin下载失败: 服务器声明的大小与列表不符(声明 4 字节, 应为 99 字节)"))
        << run.logText();
    EXPECT_TRUE(run.logHas(L"更新站点繁忙请稍候再进行更新..."));
    EXPECT_FALSE(run.logHas(L"程序更新成功..."));
    EXPECT_EQ(folder.read("data.bin"), "installed");
}

TEST(UpdaterE2e, FileWithTheWrongHashOnTheFirstMirrorIsFetchedFromTheSecond) {
    // Both mirrors are paths of the one nginx address, so their echoes take 0 or 1 ms as it
    // happens; on a tie the URL's text order puts "a-wrong" first. A run that happened to
    // rank "b-right" first is tried again, so that the change of mirror is seen.
    const std::string right = "the right bytes";
    const std::string wrongMirror = servers::mirrorUrl() + "a-wrong/";
    const std::string rightMirror = servers::mirrorUrl() + "b-right/";
    serve("upd/serverurl.txt", rightMirror + "\r\n" + wrongMirror + "\r\n");
    serve("upd/updatelist.txt", "data.bin|" + std::to_string(right.size()) + "||" +
                                    core::sha256Hex(core::sha256(right)) + "\r\n");
    serve("a-wrong/data.bin", "the wrong bytes");
    serve("b-right/data.bin", right);
    const std::wstring change = L"-->data.bin校验失败. 改用升级站点:" + winui::wideFromAnsi(rightMirror);
    bool changeSeen = false;
    for (int attempt = 0; attempt < 6 && !changeSeen; ++attempt) {
        SCOPED_TRACE(attempt);
        UpdaterFolder folder;
        folder.writeConfig(config("UpdateVisible=true\r\n"));
        folder.write("data.bin", "installed");
        UpdaterRun run(folder);
        ASSERT_TRUE(run.watchUntilExit(60000));
        EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
        EXPECT_EQ(folder.read("data.bin"), right);
        if (!run.logHas(L"最快的升级站点是:" + winui::wideFromAnsi(wrongMirror))) continue;
        changeSeen = run.logHas(change);
        EXPECT_TRUE(changeSeen) << run.logText();
    }
    EXPECT_TRUE(changeSeen) << "the wrong mirror was never ranked first";
    const std::string query = e2e::todayQuery();
    EXPECT_FALSE(requestsHolding("GET /a-wrong/data.bin" + query + " ").empty());
    EXPECT_FALSE(requestsHolding("GET /b-right/data.bin" + query + " ").empty());
}

}  // namespace
