/*
 * Drives the updater's form through whole runs, with fake services for the network and the
 * processes and a virtual clock, and checks the files, log lines and window state that result. The
 * runTo helpers write the configuration and the lists, start the form and advance the clock past
 * the mirror choice, which leaves the first transfer waiting. A test then ends the waiting
 * transfer by completing or failing it, and the loop goes on to the next entry within that call.
 * The end of the last entry also runs the install stage, so its results can be checked at once.
 * What comes later, such as the success poll, the health check and the close, needs the clock to
 * be advanced.
 */
#include "folder_link.h"
#include "held_file.h"
#include "temp_folder.h"
#include "updater_fixture.h"

#include "update/release_install.h"

#include "winui/application.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

using testing_support::kMainServer;
using testing_support::todayQuery;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Lines = std::vector<std::wstring>;
using Texts = std::vector<std::string>;

const char* const kMirror = "http://127.0.0.2/files/";

// The checked downloads an install left waiting in the download folder.
Texts copiesIn(const std::string& folder) { return testing_support::filesMatching(folder + "Update\\#*"); }

// The log from the mirror choice on.
Lines loopLog(TForm1& form) {
    // The marker line itself is left out. A run that ended before the mirror choice has no marker
    // and gives an empty list, so a caller that takes front() or back() must know that the loop
    // was reached; tests of earlier endings read the memo directly.
    Lines lines = form.MemoUpdateLog.lines();
    auto from = std::find(lines.begin(), lines.end(), L"正在下载更新文件...");
    return from == lines.end() ? Lines{} : Lines(from + 1, lines.end());
}

// A silent run with one mirror, through the mirror choice: the first turn has run.
// `beforeTheLoop` acts once the lists are in place, before the mirror choice.
TForm1& runTo(UpdaterFixture& updater, const std::string& updateList, const std::string& extraConfig = "",
              const std::function<void()>& beforeTheLoop = {}) {
    // extraConfig is appended as it is, so each setting in it must bring its own line end.
    updater.writeStandardConfig("UpdateVisible=true\r\n" + extraConfig);
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = std::string(kMirror) + "\r\n";
    updater.services.served[std::string(kMainServer) + "updatelist.txt"] = updateList;
    updater.services.hosts["127.0.0.2"] = "127.0.0.2";
    updater.services.echoes["127.0.0.2"] = "1";
    TForm1& form = updater.startAndRunChain();
    if (beforeTheLoop) beforeTheLoop();
    // These 3000 ms carry the run through the mirror choice and the first turn. The form belongs
    // to the fixture, so the reference must not be used after destroyForm().
    virtualClock().advance(3000);
    return form;
}

// Three mirrors whose echoes rank them in this order.
const char* const kMirrors[] = {"http://127.0.0.2/files/", "http://127.0.0.3/files/", "http://127.0.0.4/files/"};

// A silent run with the three mirrors, through the mirror choice: the first turn has run.
TForm1& runToMirrors(UpdaterFixture& updater, const std::string& updateList) {
    updater.writeStandardConfig("UpdateVisible=true\r\n");
    std::string serverList;
    for (int i = 0; i < 3; ++i) {
        serverList += std::string(kMirrors[i]) + "\r\n";
        const std::string address = "127.0.0." + std::to_string(i + 2);
        updater.services.hosts[address] = address;
        updater.services.echoes[address] = std::to_string(i + 1);
    }
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = serverList;
    updater.services.served[std::string(kMainServer) + "updatelist.txt"] = updateList;
    TForm1& form = updater.startAndRunChain();
    virtualClock().advance(3000);
    return form;
}

// The mirror each transfer so far was sent to, by its place in kMirrors.
std::vector<int> mirrorsAsked(const testing_support::FakeServices& services) {
    std::vector<int> asked;
    for (const auto& transfer : services.transfers) {
        auto mirror = std::find_if(std::begin(kMirrors), std::end(kMirrors),
                                   [&](const char* m) { return transfer->url.starts_with(m); });
        asked.push_back(mirror == std::end(kMirrors) ? -1 : static_cast<int>(mirror - std::begin(kMirrors)));
    }
    return asked;
}

// Gives a test one fresh updater, as the framework builds a new object for each TEST_F. The member
// runTo hides the free function of that name, so a test here that loops over cases with fixtures
// of its own must call ::runTo.
class Loop : public ::testing::Test {
protected:
    TForm1& runTo(const std::string& updateList, const std::string& extraConfig = "",
                  const std::function<void()>& beforeTheLoop = {}) {
        return ::runTo(updater, updateList, extraConfig, beforeTheLoop);
    }
    UpdaterFixture updater;
};

TEST_F(Loop, EachTurnSkipsOrFetchesAndTheReleaseGoesInOnceAllHaveArrived) {
    // Five bytes, the size listed below, and the entry has no digest, so size alone makes this
    // file current.
    updater.writeFile("same.dat", "12345");
    updater.writeFile("diff.exe", "old");
    // Covers how entries are read: "Diff.EXE" is lower-cased to diff.exe in the log, and the comma
    // in "1,0" is dropped, so the size is 10 and the ten bytes sent later pass the check.
    TForm1& form = runTo("same.dat|5|\r\nnew.dat|4|\r\nDiff.EXE|1,0|\r\n");
    EXPECT_EQ(loopLog(form), (Lines{L"same.dat不需要更新...", L"new.dat正在下载..."}));
    ASSERT_EQ(updater.services.transfers.size(), 1u) << "the unchanged file needs no network";
    EXPECT_EQ(updater.services.transfers[0]->url, std::string(kMirror) + "new.dat" + todayQuery());
    EXPECT_EQ(updater.services.transfers[0]->file, updater.path("Update\\new.dat"));

    // Four bytes as listed, so the check passes and the transfer of diff.exe starts within this
    // call. new.dat waits in the download folder until then.
    updater.services.completeTransfer("abcd");
    EXPECT_EQ(updater.readFile("new.dat"), std::nullopt) << "nothing goes in before the whole release has arrived";
    EXPECT_TRUE(updater.services.killed.empty()) << "no program ends before the whole release has arrived";
    EXPECT_EQ(loopLog(form), (Lines{L"same.dat不需要更新...", L"new.dat正在下载...", L"-->new.dat下载完成",
                                     L"-->new.dat校验成功. ", L"diff.exe正在更新..."}));
    updater.services.completeTransfer("0123456789");
    EXPECT_EQ(updater.readFile("new.dat"), "abcd");
    EXPECT_EQ(updater.readFile("diff.exe"), "0123456789");
    // new.dat is not in the list because no such file was installed before, so no program could be
    // running from it.
    EXPECT_EQ(updater.services.killed, Texts{updater.path("diff.exe")})
        << "only the programs of a file that is replaced end, in the install stage";
    EXPECT_EQ(loopLog(form), (Lines{L"same.dat不需要更新...", L"new.dat正在下载...", L"-->new.dat下载完成",
                                     L"-->new.dat校验成功. ", L"diff.exe正在更新...", L"-->diff.exe下载完成",
                                     L"-->diff.exe校验成功. ", L"正在安装更新文件...", L"更新文件安装完成."}));
    EXPECT_EQ(form.ListBoxUpdateDownLoad.count(), 0);
    EXPECT_EQ(testing_support::filesMatching(updater.path("*#*")), Texts{}) << "no backup left";
    EXPECT_EQ(testing_support::filesMatching(updater.path("Update\\#*")), Texts{}) << "no journal, no waiting file";
}

// A release of many files costs each file its own work only: whether the download folder
// may be written is asked once a run, and each ended transfer is let go when the next
// starts, so the run holds one at a time. Every file still has its lines, in order, in the
// window and in the log file.
TEST_F(Loop, RunOverManyFilesDoesItsOnceARunWorkOnce) {
    // The 250 even names are there already and are skipped; the 250 odd names are fetched.
    const int files = 500;
    std::string list;
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        list += name + "|1|\r\n";
        // Every other file is there already, as listed.
        if (i % 2 == 0) updater.writeFile(name, "x");
    }
    TForm1& form = runTo(list);
    int fetched = 0;
    while (form.ListBoxUpdateDownLoad.count() != 0 && !form.closed()) {
        // One call ends a fetched file and also passes over the current file after it: the end of
        // f1 skips f2 and starts f3. So the loop turns 250 times, not 500.
        updater.services.completeTransfer("y");
        ++fetched;
        // An ended transfer is marked as abandoned when the next one starts, so at most one is
        // unmarked at this point: the one just started or, after the last file, the one just
        // ended.
        const auto held = std::count_if(updater.services.transfers.begin(), updater.services.transfers.end(),
                                        [](const auto& transfer) { return !transfer->abandoned; });
        ASSERT_LE(held, 1) << "after file " << fetched;
    }
    EXPECT_EQ(fetched, files / 2);
    EXPECT_EQ(std::count(updater.services.writeChecks.begin(), updater.services.writeChecks.end(), updater.path("Update")), 1)
        << "the download folder's rights are asked once a run";
    const Lines log = loopLog(form);
    // 250 skipped files with one line each, 250 fetched files with three, and two lines of the
    // install stage: 250 + 750 + 2 = 1002.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(files / 2 + files / 2 * 3 + 2));
    EXPECT_EQ(Lines(log.begin(), log.begin() + 5), (Lines{L"f0.bin不需要更新...", L"f1.bin正在下载...", L"-->f1.bin下载完成",
                                                         L"-->f1.bin校验成功. ", L"f2.bin不需要更新..."}));
    EXPECT_EQ(Lines(log.end() - 6, log.end()),
              (Lines{L"f498.bin不需要更新...", L"f499.bin正在下载...", L"-->f499.bin下载完成", L"-->f499.bin校验成功. ",
                     L"正在安装更新文件...", L"更新文件安装完成."}));
    EXPECT_EQ(updater.readFile("f499.bin"), "y");
    EXPECT_EQ(updater.readFile("f498.bin"), "x");
    // A missing log file becomes an empty text, which makes the count below 0 and fails the test
    // there instead of throwing.
    const std::string logFile = updater.readFile("update.log").value_or("");
    // The log file holds ANSI text while the window's lines are wide, so the text to search for is
    // converted first.
    const std::string checkedLine = winui::ansiFromWide(L"校验成功");
    int checked = 0;
    for (std::size_t at = logFile.find(checkedLine); at != std::string::npos; at = logFile.find(checkedLine, at + 1))
        ++checked;
    EXPECT_EQ(checked, files / 2) << "the log file has every file's line";
}

TEST_F(Loop, DownloadThatFailsEndsTheRunWithEveryProgramRunningAndNothingInstalled) {
    struct Case {
        const char* what;
        // How the second of two transfers ends. The first has passed its check by then, so the
        // cases show that a file that arrived well is not installed without the rest of its
        // release.
        std::function<void(testing_support::FakeServices&)> second;
    } cases[] = {
        {"transfer fails", [](auto& services) { services.failTransfer("连接超时"); }},
        {"check fails", [](auto& services) { services.completeTransfer("short"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture fixture;
        fixture.writeFile("main.exe", "old");
        fixture.writeFile("a.dll", "old");
        TForm1& form = ::runTo(fixture, "main.exe|8|\r\na.dll|11|\r\n");
        // "new main" has the 8 bytes listed for main.exe. The a.dll that follows is listed with
        // 11, so the 5 bytes of "short" fail its check.
        fixture.services.completeTransfer("new main");
        c.second(fixture.services);
        EXPECT_TRUE(fixture.services.killed.empty());
        EXPECT_EQ(fixture.readFile("main.exe"), "old");
        EXPECT_EQ(fixture.readFile("a.dll"), "old");
        EXPECT_EQ(loopLog(form).back(), L"更新站点繁忙请稍候再进行更新...");
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed());
        EXPECT_EQ(fixture.services.started, Texts{}) << "no package, no script";
    }
}

TEST_F(Loop, WrongSizeLeavesTheInstalledFileAndEndsTheRun) {
    // Nine bytes against the twelve listed make the installed file out of date, so it is fetched;
    // the five bytes that arrive then fail the check.
    updater.writeFile("main.exe", "installed");
    TForm1& form = runTo("main.exe|12|\r\n");
    updater.services.completeTransfer("short");
    EXPECT_EQ(loopLog(form), (Lines{L"main.exe正在更新...", L"-->main.exe下载完成", L"-->main.exe校验失败.",
                                     L"更新站点繁忙请稍候再进行更新..."}));
    EXPECT_EQ(updater.readFile("main.exe"), "installed");
    EXPECT_TRUE(copiesIn(updater.folder()).empty()) << "the refused copy goes";
    // An entry leaves the list box once its file has passed the check. This one stays, which keeps
    // the success poll from taking the run as finished.
    EXPECT_EQ(form.ListBoxUpdateDownLoad.items(), Texts{"main.exe|12|"});
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
    // The whole log is read again after the close: closing the window does not destroy the form,
    // so its memo can still be read.
    const Lines log = form.MemoUpdateLog.lines();
    EXPECT_EQ(std::count(log.begin(), log.end(), L"程序更新成功..."), 0);
}

TEST_F(Loop, TransferIsHeldToTheListedSizeAndDigest) {
    const std::string digest = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";  // "abcd"
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The fields are name, size, folder and digest, so the empty one between the two bars is the
    // folder. The digest is listed in capitals and must reach the transfer in lower case, and the
    // size "1,025" as 1025.
    runTo("a.bin|1,025|\r\nb.bin|4||" + upper + "\r\n");
    ASSERT_EQ(updater.services.transfers.size(), 1u);
    EXPECT_EQ(updater.services.transfers[0]->expected.size, 1025);
    EXPECT_EQ(updater.services.transfers[0]->expected.digestHex, "") << "the list names no digest";
    // With no digest in the list the size decides alone, so any 1025 bytes are accepted and the
    // second transfer starts.
    updater.services.completeTransfer(std::string(1025, 'a'));
    ASSERT_EQ(updater.services.transfers.size(), 2u);
    EXPECT_EQ(updater.services.transfers[1]->expected.size, 4);
    EXPECT_EQ(updater.services.transfers[1]->expected.digestHex, digest);
}

TEST_F(Loop, FailedCheckDeletesTheDownloadAndItsRecord) {
    const std::string digest = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";  // "abcd"
    struct Case {
        const char* name;
        std::string list;
        std::string bytes;
    } cases[] = {
        {"wrong size", "main.exe|12|\r\n", "short"},
        {"right size, wrong digest", "main.exe|4||" + digest + "\r\n", "abce"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture fixture;
        fixture.writeFile("main.exe", "installed");
        TForm1& form = ::runTo(fixture, c.list);
        // The record is put beside the download by hand while the transfer is under way. Left
        // behind, it would let a later run resume from bytes that failed the check.
        fixture.writeFile("Update\\main.exe.log", "Wed, 18 Nov 2009 00:00:00 GMT\r\n");
        fixture.services.completeTransfer(c.bytes);
        EXPECT_EQ(loopLog(form), (Lines{L"main.exe正在更新...", L"-->main.exe下载完成", L"-->main.exe校验失败.",
                                         L"更新站点繁忙请稍候再进行更新..."}));
        EXPECT_FALSE(fixture.readFile("Update\\main.exe")) << "a later run would resume from it";
        EXPECT_FALSE(fixture.readFile("Update\\main.exe.log"));
        EXPECT_EQ(fixture.readFile("main.exe"), "installed");
    }
}

// Takes a fixture it does not use so that it fits the function pointer in the table below, where
// another case needs the fixture to build its line.
std::wstring notReplaced(const UpdaterFixture&) { return L"-->locked.dll无法替换,安装失败."; }

// The spoiled file is the second of two, so the install stage has a first file to take back out.
// The obstacle is set up after other.dat has arrived and before the last transfer ends, because
// that end starts the install stage.
TEST(LoopInstall, FileThatCannotBeReplacedStaysAsItWasAndTheRunFails) {
    struct Case {
        const char* what;
        const char* line;
        const char* installed;  // relative to the program folder
        // Runs once the download is under way, before it ends.
        std::function<void(UpdaterFixture&, std::optional<HeldFile>& held)> spoil;
        // Nothing means that the path leads to no file: in the last case the program folder holds
        // a file named Tools, so Tools\locked.dll cannot exist.
        std::optional<std::string> left;  // the installed file afterwards
        std::wstring (*failure)(const UpdaterFixture&);  // the log line that says why
    } cases[] = {
        {"read-only", "locked.dll|3|\r\n", "locked.dll",
         [](UpdaterFixture& updater, auto&) {
             SetFileAttributesA(updater.path("locked.dll").c_str(), FILE_ATTRIBUTE_READONLY);
         },
         "old bytes", notReplaced},
        // As Windows holds the image of a program that is still ending, past the retry.
        {"in use", "locked.dll|3|\r\n", "locked.dll",
         [](UpdaterFixture& updater, std::optional<HeldFile>& held) {
             held.emplace(updater.path("locked.dll"));
             // The hold outlasts the install stage's retry by two seconds, so the retry runs out
             // while the file is still in use.
             held->releaseAfter(std::chrono::milliseconds(ReleaseInstall::inUseRetryMs + 2000));
         },
         "old bytes", notReplaced},
        // A folder gone is made again by the install stage; a file in its place is not.
        {"file in place of its folder", "locked.dll|3|Tools\\\r\n", "Tools\\locked.dll",
         [](UpdaterFixture& updater, auto&) {
             // The file goes first because RemoveDirectoryA removes empty folders only. The name
             // is then free for the plain file.
             DeleteFileA(updater.path("Tools\\locked.dll").c_str());
             RemoveDirectoryA(updater.path("Tools").c_str());
             updater.writeFile("Tools", "a file");
         },
         std::nullopt,
         [](const UpdaterFixture& updater) {
             // The entry's folder, lower-cased as the list is read.
             return L"-->" + winui::wideFromAnsi(updater.path("tools")) + L"不是可用的目录,拒绝安装.";
         }},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        updater.makeFolder("Tools");
        updater.writeFile(c.installed, "old bytes");
        updater.writeFile("other.dat", "old");
        // Declared after the updater and so destroyed before it: a hold that is still there ends
        // before the fixture goes.
        std::optional<HeldFile> held;
        // The file before it in the release goes in first, and must come back out.
        TForm1& form = ::runTo(updater, std::string("other.dat|9|\r\n") + c.line);
        // Nine bytes as listed for other.dat; this starts the transfer of the file that is about
        // to be spoiled.
        updater.services.completeTransfer("new other");
        c.spoil(updater, held);
        // The last file arrives whole and passes its check. The failure below therefore comes from
        // the install stage, which runs inside this call.
        updater.services.completeTransfer("new");
        const Lines log = loopLog(form);
        EXPECT_NE(std::find(log.begin(), log.end(), c.failure(updater)), log.end()) << c.what;
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure) << c.what;
        EXPECT_EQ(std::count(log.begin(), log.end(), L"更新文件安装完成."), 0) << c.what;
        EXPECT_EQ(testing_support::filesMatching(updater.path("*#*")), Texts{}) << c.what << ": no backup left";
        EXPECT_EQ(testing_support::filesMatching(updater.path("Tools\\*#*")), Texts{}) << c.what;
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed()) << c.what;
        // The hold must end before the file is read below, as its timer may not have run out yet.
        if (held) held->release();
        // Takes the read-only mark off again. In the case without a file at this path the call
        // fails, and its result does not matter.
        SetFileAttributesA(updater.path(c.installed).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(updater.readFile(c.installed), c.left) << c.what;
        EXPECT_EQ(updater.readFile("other.dat"), "old") << c.what << ": the release stays out whole";
    }
}

TEST_F(Loop, FileInUseIsInstalledOnceItsHoldEndsWithinTheRetry) {
    updater.writeFile("main.exe", "old bytes");
    // As Windows holds the image of the program it just terminated for a while.
    HeldFile held(updater.path("main.exe"));
    // The time runs from here, before the run is set up, so part of the hold is over when the
    // install stage begins. The rest must fit into the retry.
    held.releaseAfter(std::chrono::milliseconds(1000));
    TForm1& form = runTo("main.exe|3|\r\n");
    updater.services.completeTransfer("new");
    // Checked without advancing the clock: completeTransfer returns after the install stage, with
    // any retry behind it.
    EXPECT_EQ(updater.readFile("main.exe"), "new");
    EXPECT_EQ(loopLog(form).back(), L"更新文件安装完成.");
    EXPECT_EQ(form.ListBoxUpdateDownLoad.count(), 0);
    EXPECT_TRUE(copiesIn(updater.folder()).empty());
}

// The lists come through the download folder, so what takes its place comes after them.
TEST_F(Loop, DownloadFolderThatCannotBeMadeEndsTheRunBeforeAnyTransfer) {
    // The change is passed in as beforeTheLoop because the folder must work while the lists are
    // fetched and be blocked before the first turn needs it for a file.
    TForm1& form = runTo("a.bin|1|\r\n", "", [&] {
        std::filesystem::remove_all(winui::wideFromAnsi(updater.path("Update")));
        updater.writeFile("Update", "a file in the folder's place");
    });
    EXPECT_EQ(loopLog(form),
              (Lines{L"-->无法建立下载目录: " + winui::wideFromAnsi(updater.path("Update")), L"更新站点繁忙请稍候再进行更新..."}));
    EXPECT_TRUE(updater.services.transfers.empty());
    // The file in the way is kept as it was: the run may end over it but must not delete or
    // overwrite it to make room.
    EXPECT_EQ(updater.readFile("Update"), "a file in the folder's place");
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
}

// Under "Program Files" without elevation: the system refuses this account a file in the
// folder. The run says so and where to look, never that the server is busy.
TEST(LoopRights, FolderThatMayNotBeWrittenEndsTheRunSayingSo) {
    const std::wstring rightsHint = L"请以有权写入该目录的用户(例如以管理员身份)运行升级程序.";
    struct Case {
        const char* what;
        const char* folder;  // relative to the program folder
        const wchar_t* line;
        bool signedLists;
    };
    for (const Case& c : {Case{"the program folder", "", L"-->程序目录没有写入权限: ", false},
                          Case{"the program folder, with a key", "", L"-->程序目录没有写入权限: ", true},
                          Case{"the download folder", "Update", L"-->下载目录没有写入权限: ", false}}) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        // The fake service answers that this folder may not be written; no rights are changed on
        // disk. An empty relative path stands for the program folder itself.
        updater.services.unwritable.insert(updater.path(c.folder));
        // Any key of the right length: the lists are not reached.
        const std::string key = "PublicKey=" + std::string(43, 'A') + "=\r\n";
        TForm1& form = runTo(updater, "a.bin|1|\r\n", c.signedLists ? key : "");
        // The whole memo is read instead of loopLog(), because a run refused for its program
        // folder ends before the marker line that loopLog() looks for.
        const Lines log = form.MemoUpdateLog.lines();
        // Stops the test here if there are fewer than two lines, as the range below steps back two
        // from the end.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(Lines(log.end() - 2, log.end()),
                  (Lines{c.line + winui::wideFromAnsi(updater.path(c.folder)), rightsHint}));
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        EXPECT_TRUE(updater.services.transfers.empty());
        if (*c.folder == '\0') {
            EXPECT_TRUE(updater.services.downloads.empty()) << "no list is fetched";
        }
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed());
    }
}

// The recovery at start kept a journal it could not finish: its backups and waiting files
// are what the next start needs, so nothing is staged over them and no journal replaces it.
TEST(LoopJournal, JournalAnEarlierStartCouldNotFinishStopsTheRunBeforeAnythingIsFetched) {
    UpdaterFixture updater;
    updater.makeFolder("Update");
    const std::string journal = "install-journal 2\r\nreplace\tmain.exe\t\t#old\t" + std::string(64, 'a') + "\r\n";
    // The journal and the waiting file must be there before runTo starts the form, since the
    // recovery at start is what meets them. Their bytes are compared at the end, so a rewritten
    // journal would fail as well as a deleted one.
    updater.writeFile("Update\\#install.journal", journal);
    updater.writeFile("Update\\#1", "the waiting main.exe");
    TForm1& form = runTo(updater, "a.bin|1|\r\n", "");
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"-->上次更新的安装尚未恢复完成,本次不进行更新.");
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_TRUE(updater.services.transfers.empty());
    EXPECT_EQ(updater.readFile("Update\\#install.journal"), journal);
    EXPECT_EQ(updater.readFile("Update\\#1"), "the waiting main.exe");
}

TEST_F(Loop, DownloadFolderLinkIsNeverFollowedUpToTheClose) {
    testing_support::TempFolder elsewhere("loop_link_target");
    winui::writeFileBytes(elsewhere.path("keep.txt"), "someone's file");
    // The folder's path ends in a backslash. It is cut off so that the rfind below finds the one
    // before the last name: "C:\Temp\x\" becomes "C:\Temp\x", and the name taken from it is "x".
    const std::string outside = elsewhere.path().substr(0, elsewhere.path().size() - 1);
    std::optional<testing_support::FolderLink> link;
    TForm1& form = runTo("a.bin|1|\r\n", "", [&] {
        std::filesystem::remove_all(winui::wideFromAnsi(updater.path("Update")));
        // The target is relative to the folder that holds the link. "..\x" therefore names a
        // sibling of the program folder, which needs both temporary folders to have the same
        // parent.
        link.emplace(updater.path("Update"), "..\\" + outside.substr(outside.rfind('\\') + 1));
    });
    ASSERT_TRUE(link->made());
    if (updater.services.transfers.empty()) {
        // Where the system reaches a folder link only through its target (Wine), the link
        // stays and the run ends.
        EXPECT_EQ(loopLog(form).front(), L"-->无法建立下载目录: " + winui::wideFromAnsi(updater.path("Update")));
    } else {
        EXPECT_FALSE(link->made()) << "the link was removed and a folder made in its place";
        updater.services.completeTransfer("a");
    }
    // 4500 ms is the longest a finished run takes to close: up to 3000 ms to the next poll and
    // 1500 ms after it. A failed run closes after 3000 ms, so the wait covers both branches.
    virtualClock().advance(4500);
    EXPECT_TRUE(form.closed());
    // The form is destroyed before the files are checked, so that its own clearing up of the
    // download folder is tested too.
    updater.destroyForm();
    EXPECT_EQ(winui::readFileBytes(elsewhere.path("keep.txt")), "someone's file") << "the close deletes nothing through it";
    EXPECT_FALSE(winui::fileExists(elsewhere.path("a.bin")));
}

TEST_F(Loop, KillButtonEndsTheProgramsOfTheFilesTheReleaseReplaces) {
    updater.makeFolder("Tools");
    updater.writeFile("Tools\\setup.exe", "old");
    // Three entries, of which two arrive before the click. last.dat is still under way, so the
    // install stage has not run and the button is what ends the program.
    TForm1& form = runTo("Setup.EXE|2|Tools\\\r\nnew.exe|1|\r\nlast.dat|1|\r\n");
    updater.services.completeTransfer("MZ");
    updater.services.completeTransfer("N");
    form.Button_KillProcess.click();
    // The path is in lower case because entries are lower-cased as they are read, though the list
    // says Setup.EXE.
    EXPECT_EQ(updater.services.killed, Texts{updater.path("tools\\setup.exe")}) << "a new file has no program yet";
}

TEST_F(Loop, PackageIsStartedWithItsArgumentAfterTheWholeRelease) {
    updater.makeFolder("Tools");
    // The package's name is matched without regard to case: the configuration says SETUP.exe and
    // the list Setup.EXE.
    TForm1& form = runTo("Setup.EXE|2|Tools\\\r\nlast.dat|1|\r\n", "ZipFileName=SETUP.exe\r\n");
    updater.services.completeTransfer("MZ");
    EXPECT_EQ(updater.services.started, Texts{}) << "not before the release is installed";
    updater.services.completeTransfer("L");
    EXPECT_EQ(updater.readFile("tools\\setup.exe"), "MZ");
    // The fake service records the command line followed by "@" and the show value; 5 is SW_SHOW.
    EXPECT_EQ(updater.services.started, Texts{"\"" + updater.path("tools\\setup.exe") + "\" -y @ 5"})
        << "started from where it was installed";
    EXPECT_EQ(form.CurrentEntry().folder, "");
}

TEST_F(Loop, ProgressShowsWholeKilobytesRoundedDown) {
    TForm1& form = runTo("big.bin|1536|\r\n");
    // The arguments are the total and the bytes so far. 1536 / 1024 gives 1 and 1023 / 1024 gives
    // 0 in the fields, while the bar keeps the exact bytes.
    updater.services.transfers.back()->events.onProgress(1536, 1023);
    EXPECT_EQ(form.Edit_DownLoadSize_B.text(), "1");
    EXPECT_EQ(form.Edit_DownLoadSize_A.text(), "0");
    EXPECT_EQ(form.DownLoadProgressBar.max(), 1536);
    EXPECT_EQ(form.DownLoadProgressBar.position(), 1023);
    updater.services.completeTransfer(std::string(1536, 'x'));
    EXPECT_EQ(form.DownLoadProgressBar.position(), 0);
}

// Counts the messages that set the progress bar and the two size fields, on this thread.
class ProgressRedraws {
public:
    // A hook for this thread alone needs no module handle. The counter is made known only after
    // the hook is set; a message in between finds current_ null and is not counted.
    explicit ProgressRedraws(const TForm1& form)
        : bar_(form.DownLoadProgressBar.handle()),
          sizes_{form.Edit_DownLoadSize_A.handle(), form.Edit_DownLoadSize_B.handle()},
          hook_(SetWindowsHookExW(WH_CALLWNDPROC, seen, nullptr, GetCurrentThreadId())) {
        current_ = this;
    }
    // The hook is removed before current_ is cleared, and both happen before the object is gone,
    // so seen() never reaches a dead counter.
    ~ProgressRedraws() {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    int bar = 0;
    int sizeFields = 0;

private:
    // Called before a window procedure gets a message sent with SendMessage; posted messages do
    // not pass here. It counts and changes nothing.
    static LRESULT CALLBACK seen(int code, WPARAM wParam, LPARAM lParam) {
        // The cast alone reads nothing. lParam is used as a CWPSTRUCT only once the code is
        // HC_ACTION, the case for which the system defines it so.
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && current_) {
            if (message->hwnd == current_->bar_ && message->message == PBM_SETPOS) ++current_->bar;
            if (std::ranges::count(current_->sizes_, message->hwnd) && message->message == WM_SETTEXT)
                ++current_->sizeFields;
        }
        // Passed on whatever the code is, so that other hooks on the thread still see the message.
        // The first argument is ignored by the system.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // A hook procedure gets no pointer of its own, so it finds the counter through this static.
    // That allows one ProgressRedraws at a time.
    static inline ProgressRedraws* current_ = nullptr;
    HWND bar_;
    HWND sizes_[2];
    // Declared last, because members are initialised in this order: the window handles are known
    // before the hook is set.
    HHOOK hook_;
};

TEST(LoopProgress, ManyPiecesInAShortTimeRedrawABoundedNumberOfTimesAndEndWithTheExactSizes) {
    // 5000 pieces of 1025 bytes in 500 ms, ten a millisecond; the file then completes or fails.
    constexpr int pieces = 5000;
    constexpr std::int64_t total = pieces * 1025LL;
    // One redraw for each 50 ms of the 500 ms, and two more for the first and the last: 10 + 2 =
    // 12.
    constexpr int redrawsAllowed = 500 / 50 + 2;
    for (bool completes : {true, false}) {
        SCOPED_TRACE(completes ? "the file completes" : "the transfer fails");
        UpdaterFixture updater;
        TForm1& form = runTo(updater, "big.bin|" + std::to_string(total) + "|\r\n");
        ProgressRedraws redraws(form);
        const auto transfer = updater.services.latestTransfer();
        // The file is written by hand because this test calls the transfer's events directly
        // instead of using completeTransfer.
        winui::writeFileBytes(transfer->file, std::string(total, 'x'));
        for (int piece = 1; piece <= pieces; ++piece) {
            // Advances 1 ms before pieces 11, 21 and so on up to 4991, which makes 499 steps for
            // the 5000 pieces. The window thus sees ten pieces at each moment of the virtual
            // clock.
            if (piece % 10 == 1 && piece > 1) virtualClock().advance(1);
            transfer->events.onProgress(total, piece * 1025LL);
        }
        // A redraw sets the bar's maximum and position, each with the position again, and
        // the text of each size field.
        EXPECT_GT(redraws.bar, 2);
        // Twelve redraws with two position messages each allow 24, where a redraw for each piece
        // would send 10000.
        EXPECT_LE(redraws.bar, 2 * redrawsAllowed);
        EXPECT_LE(redraws.sizeFields, 2 * redrawsAllowed);
        if (completes) {
            transfer->events.onDoneFile(transfer->file, total);
            EXPECT_EQ(form.DownLoadProgressBar.position(), 0) << "a finished file empties the bar, as before";
        } else {
            transfer->events.onError("连接超时");
            // Asks the control itself. The last pieces may have come too soon after a redraw to be
            // shown, so the end of a failed transfer has to draw the exact position.
            EXPECT_EQ(SendMessageW(form.DownLoadProgressBar.handle(), PBM_GETPOS, 0, 0), total);
        }
        // 5000 * 1025 = 5125000 bytes, and 5125000 / 1024 is 5004.88, rounded down to 5004.
        EXPECT_EQ(form.Edit_DownLoadSize_A.text(), "5004");
        EXPECT_EQ(form.Edit_DownLoadSize_B.text(), "5004");
        // The end of the transfer may add one redraw to the twelve, and each sets two fields: 2 *
        // 13 = 26.
        EXPECT_LE(redraws.sizeFields, 2 * (redrawsAllowed + 1));
    }
}

TEST_F(Loop, PollEndsTheRunBetween1500And4500MsAfterTheLastEntry) {
    TForm1& form = runTo("a.bin|1|\r\n");
    // Uses up 2000 ms of the poll's 3000 before the file arrives, which leaves the 1000 ms waited
    // below. A file that arrives just before a tick closes the run after about 1500 ms, one just
    // after a tick after about 4500.
    virtualClock().advance(2000);
    updater.services.completeTransfer("a");
    const Lines before = form.MemoUpdateLog.lines();
    EXPECT_EQ(std::count(before.begin(), before.end(), L"程序更新成功..."), 0);
    // The done event re-armed the poll, whose countdown was already running: it ticks
    // 1000 ms later, and the window closes 1500 ms after that.
    virtualClock().advance(1000);
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"程序更新成功...");
    EXPECT_FALSE(form.closed());
    // 1499 ms and then 1 ms pin the close to exactly 1500 ms after the success line; a delay
    // shorter or longer by a millisecond fails.
    virtualClock().advance(1499);
    EXPECT_FALSE(form.closed());
    virtualClock().advance(1);
    EXPECT_TRUE(form.closed());
}

TEST_F(Loop, EmptyListSucceedsAtTheFirstPoll) {
    // With no entry there is no transfer whose end could move the run on, so the poll alone finds
    // the list empty and reports success, 3000 ms after the first turn.
    TForm1& form = runTo("");
    EXPECT_TRUE(loopLog(form).empty());
    virtualClock().advance(3000);
    EXPECT_EQ(loopLog(form), Lines{L"程序更新成功..."});
    virtualClock().advance(1500);
    EXPECT_TRUE(form.closed());
}

TEST_F(Loop, BlankEntriesGoWithoutAWord) {
    // An empty line and one with a single space both come before the real entry. They are dropped
    // in the first turn, which goes on to x.bin without waiting.
    TForm1& form = runTo("\r\n \r\nx.bin|1|\r\n");
    EXPECT_EQ(loopLog(form), Lines{L"x.bin正在下载..."});
    EXPECT_EQ(form.ListBoxUpdateDownLoad.items(), Texts{"x.bin|1|"});
}

TEST_F(Loop, RefusedEntryEndsTheRunAndWritesNothing) {
    struct Case {
        const char* line;
        const char* mustNotExist;
    };
    // Four ways to be invalid: a folder that leads out of the program folder, a name that does so,
    // a size that is no number, and an entry without the bar after its size.
    for (const Case& c : {Case{"evil.exe|3|..\\\r\n", "..\\evil.exe"}, Case{"..\\evil.exe|3|\r\n", "..\\evil.exe"},
                          Case{"main.exe|abc|\r\n", "main.exe"}, Case{"main.exe|5\r\n", "main.exe"}}) {
        UpdaterFixture fixture;
        TForm1& form = ::runTo(fixture, c.line);
        const Lines log = loopLog(form);
        // An assertion, since the lines below index the log. Exactly two lines also means that no
        // download line was written for the entry.
        ASSERT_EQ(log.size(), 2u) << c.line;
        EXPECT_TRUE(log[0].starts_with(L"-->更新列表中的条目无效(")) << c.line;
        // The last two characters, the line end, are cut off because the log shows the entry
        // without them.
        EXPECT_NE(log[0].find(winui::wideFromAnsi(std::string(c.line).substr(0, std::string(c.line).size() - 2))),
                  std::wstring::npos)
            << "the entry is shown";
        EXPECT_EQ(log[1], L"更新站点繁忙请稍候再进行更新...");
        EXPECT_TRUE(fixture.services.transfers.empty()) << c.line;
        EXPECT_FALSE(fixture.readFile(c.mustNotExist)) << c.line;
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed()) << c.line;
    }
}

// An unsigned list could otherwise replace the configuration (and point every later run at
// another server), the release record or a script.
TEST_F(Loop, EntriesNamedAsTheUpdatersOwnFilesAreRefused) {
    // Each spelling reaches an own file in another way: other case, a trailing dot, which Windows
    // drops from a name, and a split between folder and name. The folder is put before the name as
    // plain text, so "updateconfig." and "ini" join to updateconfig.ini.
    for (const std::string line : {"UpdateConFig.ini|3|", "installedrelease.txt|1|", "Up_Update.bat.|1|", "ini|3|updateconfig."}) {
        UpdaterFixture fixture;
        TForm1& form = ::runTo(fixture, line + "\r\n");
        // The configuration is read here and again after the close, so a change made at any point
        // of the ending would show.
        const std::optional<std::string> config = fixture.readFile("UpdateConFig.ini");
        EXPECT_EQ(loopLog(form),
                  (Lines{L"-->更新列表中的条目无效(目标是升级程序自己的文件(如UpdateConFig.ini、InstalledRelease.txt)): " +
                             winui::wideFromAnsi(line),
                         L"更新站点繁忙请稍候再进行更新..."}));
        EXPECT_TRUE(fixture.services.transfers.empty()) << line;
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed()) << line;
        EXPECT_EQ(fixture.readFile("UpdateConFig.ini"), config) << line;
    }
}

TEST_F(Loop, TransferEndingWithoutTheFileEndsTheRun) {
    TForm1& form = runTo("a.bin|1|\r\n");
    // With a single mirror there is no other to try, so the service's own text follows the file's
    // name in the log and the run ends in the same call.
    updater.services.failTransfer("服务器未声明文件大小");
    EXPECT_EQ(loopLog(form), (Lines{L"a.bin正在下载...", L"-->a.bin下载失败: 服务器未声明文件大小",
                                     L"更新站点繁忙请稍候再进行更新..."}));
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
}

TEST_F(Loop, ErrorInTheInstallStageEndsTheRunWithTheOldReleaseBack) {
    updater.writeFile("main.exe", "running");
    // The install stage ends running programs through this service, so the exception comes in the
    // middle of the stage. It must be caught there, the files put back and its text logged.
    updater.services.duringKill = [](const std::string&) { throw winui::Error("Cannot end main.exe"); };
    TForm1& form = runTo("a.dat|1|\r\nmain.exe|12|\r\n");
    updater.services.completeTransfer("x");
    updater.services.completeTransfer("new program!");
    // a.dat did not exist before the run, so taking the release back means removing it, not
    // restoring an older copy.
    EXPECT_EQ(updater.readFile("a.dat"), std::nullopt);
    EXPECT_EQ(updater.readFile("main.exe"), "running");
    EXPECT_EQ(loopLog(form), (Lines{L"a.dat正在下载...", L"-->a.dat下载完成", L"-->a.dat校验成功. ",
                                     L"main.exe正在更新...", L"-->main.exe下载完成", L"-->main.exe校验成功. ",
                                     L"正在安装更新文件...", L"已恢复原有文件.", L"Cannot end main.exe",
                                     L"正在退出升级程序..."}));
    EXPECT_EQ(testing_support::filesMatching(updater.path("Update\\#*")), Texts{}) << "no journal, no waiting file";
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    // A failed run stays open for 3000 ms so that the message can be read: at 2999 ms the window
    // is still there and 1 ms later it is closed.
    virtualClock().advance(2999);
    EXPECT_FALSE(form.closed());
    virtualClock().advance(1);
    EXPECT_TRUE(form.closed());
}

TEST(LoopMirrors, FileThatFailsOnTheBestMirrorComesFromTheNext) {
    const std::string digest = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";  // "abcd"
    struct Case {
        const char* what;
        std::function<void(testing_support::FakeServices&)> fail;
        // The start of the expected line. The change to the next mirror is added on the same line,
        // so the test appends that text before it compares.
        const wchar_t* failure;
    } cases[] = {
        {"transfer error", [](auto& services) { services.failTransfer("连接超时"); }, L"-->a.dat下载失败: 连接超时"},
        {"wrong size", [](auto& services) { services.completeTransfer("abc"); }, L"-->a.dat校验失败."},
        {"wrong digest", [](auto& services) { services.completeTransfer("abce"); }, L"-->a.dat校验失败."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture fixture;
        // The old file already has the four bytes listed, so it is out of date by its digest
        // alone.
        fixture.writeFile("a.dat", "old!");
        TForm1& form = runToMirrors(fixture, "a.dat|4||" + digest + "\r\nb.dat|2|\r\n");
        // A partial file and its record, as if the first mirror had sent half. They belong to that
        // mirror's copy, and bytes from another must not be appended to them.
        fixture.writeFile("Update\\a.dat", "ab");
        fixture.writeFile("Update\\a.dat.log", "Wed, 18 Nov 2009 00:00:00 GMT\r\n");
        c.fail(fixture.services);
        EXPECT_FALSE(fixture.readFile("Update\\a.dat.log")) << "the next mirror starts afresh";
        ASSERT_EQ(mirrorsAsked(fixture.services), (std::vector<int>{0, 1}));
        EXPECT_EQ(fixture.services.transfers[1]->url, std::string(kMirrors[1]) + "a.dat" + todayQuery());
        EXPECT_EQ(fixture.services.transfers[1]->expected.digestHex, digest);
        fixture.services.completeTransfer("abcd");
        EXPECT_EQ(mirrorsAsked(fixture.services), (std::vector<int>{0, 1, 0})) << "the next file starts on the best";
        fixture.services.completeTransfer("xy");
        EXPECT_EQ(fixture.readFile("a.dat"), "abcd");
        EXPECT_EQ(fixture.readFile("b.dat"), "xy");
        Lines log = loopLog(form);
        EXPECT_EQ(std::count(log.begin(), log.end(), std::wstring(c.failure) + L" 改用升级站点:http://127.0.0.3/files/"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), L"更新站点繁忙请稍候再进行更新..."), 0);
        virtualClock().advance(3000);
        // Read again because lines() gave a copy, which does not have the success line that the
        // poll has written since.
        log = form.MemoUpdateLog.lines();
        EXPECT_EQ(log.back(), L"程序更新成功...");
    }
}

TEST(LoopMirrors, FileThatEveryMirrorFailsEndsTheRunAsWithOne) {
    UpdaterFixture fixture;
    fixture.writeFile("a.dat", "old");
    TForm1& form = runToMirrors(fixture, "a.dat|4|\r\n");
    fixture.services.failTransfer("连接超时");
    // Seven bytes against the four listed, so the second mirror fails by the check where the first
    // failed by the transfer; both lead on to the next mirror.
    fixture.services.completeTransfer("toolong");
    EXPECT_FALSE(form.closed());
    // The third mirror is the last, so this failure names no other and the line that ends the run
    // follows at once.
    fixture.services.failTransfer("只收到 2 / 4 字节");
    EXPECT_EQ(mirrorsAsked(fixture.services), (std::vector<int>{0, 1, 2})) << "each mirror once, in the ranking's order";
    EXPECT_EQ(loopLog(form), (Lines{L"a.dat正在更新...", L"-->a.dat下载失败: 连接超时 改用升级站点:http://127.0.0.3/files/",
                                     L"-->a.dat下载完成", L"-->a.dat校验失败. 改用升级站点:http://127.0.0.4/files/",
                                     L"-->a.dat下载失败: 只收到 2 / 4 字节", L"更新站点繁忙请稍候再进行更新..."}));
    EXPECT_EQ(fixture.readFile("a.dat"), "old");
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
}

TEST_F(Loop, ClosingMidTransferAbandonsIt) {
    runTo("a.bin|1|\r\n");
    // Taken before the form is destroyed, so the mark that the form's end leaves on the transfer
    // can be read afterwards.
    auto transfer = updater.services.transfers.back();
    updater.destroyForm();
    EXPECT_TRUE(transfer->abandoned);
}

// The health check's decisions, on a run that replaces main.exe ("old main" by "new") or finds it
// current: what stands after the watch, and what the window says.
TEST(LoopHealthCheck, VerdictsOfTheWatch) {
    struct Case {
        const char* what;
        const char* config;
        bool installs;                         // whether the listed main.exe differs from the one there
        std::optional<std::uint32_t> exitCode;  // the started program's, at once; nothing: it runs on
        // 200 ms is enough for a program that ended at once to be noticed, and 5000 ms is the full
        // five seconds of the watch. In the cases without a watch the same 5000 ms takes in the
        // poll that reports success.
        std::uint32_t watchedMs;               // the time given to the watch after the install
        const char* mainAfter;
        std::size_t watched;
        std::wstring verdictLine;
    };
    const std::wstring confirmed = L"主程序运行正常,本次更新已确认.";
    const Case cases[] = {
        {"exit 0 early", "HealthCheckSeconds=5\r\n", true, 0u, 200, "new", 1, confirmed},
        {"non-zero early", "HealthCheckSeconds=5\r\n", true, 3u, 200, "old main", 1,
         L"-->主程序启动后异常退出(退出代码:3),正在撤回本次更新..."},
        {"still running at the end", "HealthCheckSeconds=5\r\n", true, std::nullopt, 5000, "new", 1, confirmed},
        {"no release installed", "HealthCheckSeconds=5\r\n", false, 3u, 5000, "new", 0, L"程序更新成功..."},
        {"HealthCheckSeconds absent", "", true, 3u, 5000, "new", 0, L"程序更新成功..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture fixture;
        // "new" has the three bytes listed and makes the file current; "old main" has eight and is
        // replaced.
        fixture.writeFile("main.exe", c.installs ? "old main" : "new");
        // Set before the transfer ends, because the install stage and the start of the watched
        // program both happen inside completeTransfer.
        fixture.services.watchedExitCode = c.exitCode;
        TForm1& form = runTo(fixture, "main.exe|3|\r\n", std::string("ProcessName=main.exe\r\n") + c.config);
        // A current file starts no transfer, so there is nothing to complete in that case.
        if (c.installs) fixture.services.completeTransfer("new");
        virtualClock().advance(c.watchedMs);
        EXPECT_EQ(fixture.readFile("main.exe"), c.mainAfter);
        // An assertion, as the first watched program is read below. The cases without an install
        // or without the setting expect none.
        ASSERT_EQ(fixture.services.watched.size(), c.watched);
        if (c.watched) {
            EXPECT_EQ(fixture.services.watched[0]->commandLine, "\"" + fixture.path("main.exe") + "\"");
        }
        const Lines log = form.MemoUpdateLog.lines();
        EXPECT_NE(std::find(log.begin(), log.end(), c.verdictLine), log.end()) << "the log says the verdict";
        EXPECT_EQ(testing_support::filesMatching(fixture.path("*#*")), Texts{}) << "no backup left";
    }
}

// Until the time is over a program that runs keeps the backups, and the run does not end.
TEST_F(Loop, WatchKeepsTheBackupsUntilItsEnd) {
    updater.writeFile("main.exe", "old main");
    // UpdatedRunProcessName asks for the main program to be started as the run ends. The watch has
    // already started it, so the check at the end expects no second start.
    TForm1& form = runTo("main.exe|3|\r\n", "ProcessName=main.exe\r\nHealthCheckSeconds=5\r\nUpdatedRunProcessName=true\r\n");
    updater.services.completeTransfer("new");
    // 4800 of the 5000 ms have passed, so the old file must still be there under its backup name;
    // the 200 ms given below complete the watch.
    virtualClock().advance(4800);
    EXPECT_EQ(updater.readFile("main.exe#old"), "old main");
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"更新文件已就位,正在检查主程序能否正常运行(5秒)...");
    virtualClock().advance(200);
    EXPECT_EQ(updater.readFile("main.exe#old"), std::nullopt);
    virtualClock().advance(RunEnd::kCloseAfterSuccessMs);
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(updater.services.started, Texts{}) << "the close does not start the checked program again";
}

// A backup that cannot be deleted once the release stands (held, as a library another
// program has loaded is) is said in the run's log and left for a later start to delete.
TEST_F(Loop, BackupThatCannotBeDeletedIsSaidAndLeftForALaterStart) {
    updater.writeFile("main.exe", "old main");
    TForm1& form = runTo("main.exe|3|\r\n", "ProcessName=main.exe\r\nHealthCheckSeconds=5\r\n");
    updater.services.completeTransfer("new");
    virtualClock().advance(4800);
    {
        // Taken 200 ms before the watch ends, as the backup is deleted at that end. The braces
        // drop the hold before the recovery below, which can then delete the file.
        HeldFile held(updater.path("main.exe#old"));
        virtualClock().advance(200);
    }
    const Lines log = loopLog(form);
    EXPECT_NE(std::find(log.begin(), log.end(), L"-->备份文件main.exe#old无法删除,下次启动时将再次删除."), log.end());
    EXPECT_EQ(updater.readFile("main.exe"), "new");
    EXPECT_TRUE(updater.readFile("Update\\#install.backups")) << "recorded for the next start";
    // Called directly in place of a new start: it reads the record, deletes the backup and returns
    // the lines for the log.
    EXPECT_EQ(RecoverInstall(updater.folder()), Lines{L"已删除上次更新遗留的备份文件."});
    EXPECT_EQ(updater.readFile("main.exe#old"), std::nullopt);
}

// A program that fails has the old release back in full, the added file removed, its
// processes ended, the old program started again, and the failure shown.
TEST_F(Loop, FailedCheckTakesTheReleaseBack) {
    updater.writeFile("main.exe", "old main");
    TForm1& form = runTo("main.exe|3|\r\nadded.dll|5|\r\n", "ProcessName=main.exe\r\nHealthCheckSeconds=5\r\n");
    updater.services.completeTransfer("new");
    // Set between the two transfers: the second one completes the release, and the main program is
    // started and watched inside that call.
    updater.services.watchedExitCode = 3;
    updater.services.completeTransfer("added");
    EXPECT_EQ(updater.readFile("added.dll"), "added");
    // One poll is enough, as the program counts as ended from the start.
    virtualClock().advance(HealthCheck::kPollMs);
    EXPECT_EQ(updater.readFile("main.exe"), "old main");
    EXPECT_EQ(updater.readFile("added.dll"), std::nullopt);
    // Before the install only main.exe exists, so it is ended alone. Once added.dll is installed
    // it belongs to the release too, and both are ended before the files go back.
    EXPECT_EQ(updater.services.killed, (Texts{updater.path("main.exe"), updater.path("main.exe"), updater.path("added.dll")}))
        << "before the install, and the release's own after the check";
    EXPECT_EQ(updater.services.started, Texts{"\"" + updater.path("main.exe") + "\" @ " + std::to_string(SW_SHOW)});
    const Lines log = loopLog(form);
    EXPECT_EQ(Lines(log.end() - 2, log.end()),
              (Lines{L"-->主程序启动后异常退出(退出代码:3),正在撤回本次更新...", L"已恢复原有文件."}));
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_EQ(testing_support::filesMatching(updater.path("Update\\#*")), Texts{}) << "no journal left";
}

TEST_F(Loop, MainProgramThatCannotStartTakesTheReleaseBack) {
    updater.writeFile("main.exe", "old main");
    // The refusal is met inside completeTransfer, so the old file is back without any advance of
    // the clock; a failed start does not wait for a poll.
    updater.services.refuseWatched = true;
    TForm1& form = runTo("main.exe|3|\r\n", "ProcessName=main.exe\r\nHealthCheckSeconds=5\r\n");
    updater.services.completeTransfer("new");
    EXPECT_EQ(updater.readFile("main.exe"), "old main");
    EXPECT_EQ(loopLog(form).back(), L"已恢复原有文件.");
}

TEST_F(Loop, HealthCheckSecondsThatIsNoNumberEndsTheRun) {
    updater.writeStandardConfig("HealthCheckSeconds=5s\r\n");
    // Uses start() without the chain or the mirror choice, because the setting is refused as the
    // configuration is read. The whole value must be a number: "5s" is not taken as 5.
    TForm1& form = updater.start();
    EXPECT_EQ(form.MemoUpdateLog.lines(),
              (Lines{L"配置文件中的HealthCheckSeconds无效(应为0到86400之间的秒数): 5s", L"正在退出升级程序..."}));
}

}  // namespace
