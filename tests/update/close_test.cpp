#include "held_file.h"
#include "signed_release.h"
#include "updater_fixture.h"

#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Texts = std::vector<std::string>;
using signed_release::pinned;
using signed_release::publicKeyLine;

// A run installing release 2 (a new main program and a new next updater) and watching its
// main program for 30 s; the watch is under way when it returns.
TForm1& runToTheWatch(UpdaterFixture& updater, bool keyed) {
    updater.writeFile("main.exe", "old main");
    updater.writeFile("update.rar", "old updater");
    updater.writeFile("update.exe", "old updater");
    signed_release::publish(updater, pinned("main.exe", "new main") + pinned("update.rar", "new updater"), 2);
    TForm1& form = signed_release::run(updater, (keyed ? publicKeyLine() : std::string()) +
                                                    "ProcessName=main.exe\r\nUpdatedRunProcessName=true\r\n"
                                                    "HealthCheckSeconds=30\r\n");
    updater.services.completeTransfer("new main");
    updater.services.completeTransfer("new updater");
    virtualClock().advance(10000);
    return form;
}

// Closed during the watch, the release is taken back at once: none of its files stays, its
// next updater is not handed over, the program watched (not yet confirmed) is ended and the
// old one started again, and the next start has nothing to take back. The release is not
// refused: its program did not fail.
TEST(CloseDuringTheWatch, TakesTheReleaseBackAndHandsNothingOver) {
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "with a key" : "without a key");
        UpdaterFixture updater;
        TForm1& form = runToTheWatch(updater, keyed);
        ASSERT_EQ(updater.services.watched.size(), 1u);
        ASSERT_EQ(updater.readFile("update.rar"), "new updater") << "the release is in place and watched";
        updater.services.killed.clear();
        form.PopupMenu1.click(TForm1::N4);
        ASSERT_TRUE(form.closed());
        EXPECT_EQ(updater.readFile("main.exe"), "old main");
        EXPECT_EQ(updater.readFile("update.rar"), "old updater");
        EXPECT_EQ(updater.services.scripts, Texts{});
        EXPECT_EQ(updater.readFile("update.new"), std::nullopt);
        EXPECT_EQ(updater.services.killed, (Texts{updater.path("main.exe"), updater.path("update.rar")}))
            << "the release's own programs, the watched one among them";
        EXPECT_EQ(updater.services.started, Texts{"\"" + updater.path("main.exe") + "\" @ " + std::to_string(SW_SHOW)})
            << "the old program once, by the take-back, not again by the close";
        EXPECT_EQ(GetFileAttributesA(updater.path("Update").c_str()), INVALID_FILE_ATTRIBUTES)
            << "no journal left for the next start";
        EXPECT_EQ(updater.readFile("RefusedReleases.txt"), std::nullopt);
        const std::vector<std::wstring> log = form.MemoUpdateLog.lines();
        const std::vector<std::wstring> takenBack{L"-->主程序运行检查未完成时升级程序被关闭,正在撤回本次更新...",
                                                  L"已恢复原有文件."};
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(std::vector<std::wstring>(log.end() - 2, log.end()), takenBack);
        virtualClock().advance(30000);
        EXPECT_EQ(form.MemoUpdateLog.lines(), log) << "no verdict comes after the close";
    }
}

// A take-back at the close that cannot put the next updater back (held open) keeps the
// journal for the next start, and hands over nothing, although the file in its place is
// the one the verified list names.
TEST(CloseDuringTheWatch, NextUpdaterLeftByATakeBackIsNotHandedOver) {
    UpdaterFixture updater;
    TForm1& form = runToTheWatch(updater, true);
    std::optional<HeldFile> held(std::in_place, updater.path("update.rar"));
    form.N4Click();
    held.reset();
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"-->update.rar无法恢复,下次启动时将再次恢复.");
    EXPECT_EQ(updater.services.scripts, Texts{});
    EXPECT_EQ(updater.readFile("update.new"), std::nullopt);
    EXPECT_TRUE(updater.readFile("Update\\#install.journal")) << "for the next start";
}

// A release that has passed its watch stands, also when its journal cannot be marked done
// (here a folder in the place of the mark's scratch file): the journal goes instead, so that
// no later start ends the confirmed program and takes the release back.
TEST(PassedWatch, ReleaseStandsWhenItsJournalCannotBeMarkedDone) {
    UpdaterFixture updater;
    TForm1& form = runToTheWatch(updater, true);
    updater.makeFolder("Update\\#install.journal.new");
    updater.services.killed.clear();
    ASSERT_EQ(updater.services.watched.size(), 1u);
    updater.services.watched[0]->exitCode = 0;  // the program ends well within its time
    virtualClock().advance(200);
    const std::vector<std::wstring> log = form.MemoUpdateLog.lines();
    EXPECT_NE(std::find(log.begin(), log.end(), L"更新文件安装完成."), log.end()) << form.MemoUpdateLog.text();
    EXPECT_EQ(updater.readFile("main.exe"), "new main");
    EXPECT_EQ(updater.readFile("main.exe#old"), std::nullopt) << "no backup left";
    EXPECT_EQ(updater.readFile("Update\\#install.journal"), std::nullopt);
    EXPECT_EQ(updater.services.killed, Texts{}) << "the confirmed program lives on";
}

// A kill or a log-off during the watch leaves the journal at "watch": the next start takes
// the release back, refuses it where it has a number, and installs nothing, so a release
// whose program fails only after a while cannot go round between install and take-back.
TEST(KilledDuringTheWatch, NextStartTakesTheReleaseBackAndInstallsNothing) {
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "with a key" : "without a key");
        UpdaterFixture updater;
        runToTheWatch(updater, keyed);
        updater.destroyForm();  // as a kill leaves it: no close
        ASSERT_EQ(updater.readFile("main.exe"), "new main");
        const std::size_t transfers = updater.services.transfers.size();

        TForm1& form = updater.startAfterRecovery();
        EXPECT_EQ(updater.readFile("main.exe"), "old main");
        EXPECT_EQ(updater.readFile("update.rar"), "old updater");
        std::vector<std::wstring> recovered{L"上次更新在检查主程序运行时中断,正在恢复原有文件...", L"已恢复原有文件."};
        if (keyed) recovered.push_back(L"发布版本2已记录为本机拒绝安装的版本.");
        EXPECT_EQ(form.MemoUpdateLog.lines(), recovered);
        EXPECT_EQ(updater.readFile("RefusedReleases.txt"), keyed ? std::optional<std::string>("2\r\n") : std::nullopt);
        virtualClock().advance(6000);
        EXPECT_TRUE(form.closed());
        const std::vector<std::wstring> log = form.MemoUpdateLog.lines();
        EXPECT_NE(std::find(log.begin(), log.end(), L"-->上次更新在检查主程序运行时中断,已撤回,本次不进行更新."), log.end())
            << form.MemoUpdateLog.text();
        EXPECT_EQ(updater.services.transfers.size(), transfers) << "nothing fetched again";
        EXPECT_EQ(updater.services.watched.size(), 1u) << "nothing watched again";
        EXPECT_EQ(updater.readFile("main.exe"), "old main");
    }
}

TEST(Close, SequenceRestartsTheMainProgramClearsDownloadsAndHandsOverTheUpdater) {
    UpdaterFixture updater;
    updater.writeStandardConfig("ProcessName=Main.EXE\r\nUpdatedRunProcessName=True\r\n");
    updater.writeFile("main.exe", "MZ");
    updater.writeFile("update.rar", "next");
    updater.makeFolder("Update");
    updater.writeFile("Update\\part.bin", "half");
    TForm1& form = updater.start();
    form.PopupMenu1.click(TForm1::N4);
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(updater.services.started, (Texts{"\"" + updater.path("main.exe") + "\" @ 5"}));
    EXPECT_EQ(updater.services.scripts, (Texts{updater.path("\\Up_Update.bat")}));
    EXPECT_EQ(updater.readFile("update.new"), "next") << "the copy the script moves";
    EXPECT_FALSE(winui::fileExists(updater.path("Update\\part.bin")));
    EXPECT_EQ(GetFileAttributesA(updater.path("Update").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(updater.readFile("Up_Update.bat")->starts_with("@ECHO OFF\r\nCLS\r\n"));

    // Every other way to close, once more: the KB label, the menu, the close timer of the
    // run, which goes on ticking behind the closed window here.
    form.Label6Click();
    form.PopupMenu1.click(TForm1::N4);
    virtualClock().advance(10000);
    ASSERT_TRUE(virtualClock().isRunning(form.TimerCloseMe)) << "the close timer has ticked";
    EXPECT_EQ(updater.services.started.size(), 1u) << "the sequence runs once";
    EXPECT_EQ(updater.services.scripts.size(), 1u) << "the sequence runs once";
}

TEST(Close, DownloadFolderIsDeletedOnlyWhenItIsThere) {
    for (const bool present : {true, false}) {
        UpdaterFixture updater;
        updater.writeStandardConfig();
        if (present) updater.makeFolder("Update");
        updater.start().N4Click();
        EXPECT_EQ(updater.services.deletedFolders, present ? Texts{updater.path("Update")} : Texts{})
            << "the shell shows an error box for a folder that is not there";
        EXPECT_EQ(GetFileAttributesA(updater.path("Update").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// A journal a rollback could not finish names backups the next start must put back, a
// record of backups left those it deletes; a journal kept aside because it did not read is
// there for a person to look at.
TEST(Close, DownloadFolderWithAJournalStays) {
    for (const char* journal :
         {"Update\\#install.journal", "Update\\#install.journal.invalid", "Update\\#install.backups"}) {
        SCOPED_TRACE(journal);
        UpdaterFixture updater;
        updater.writeStandardConfig();
        updater.makeFolder("Update");
        updater.writeFile(journal, "install-journal 2\r\n");
        updater.start().N4Click();
        EXPECT_EQ(updater.services.deletedFolders, Texts{});
        EXPECT_EQ(updater.readFile(journal), "install-journal 2\r\n");
    }
}

TEST(Close, MainProgramIsRestartedOnlyWhenConfiguredAndPresent) {
    struct Case {
        const char* flag;
        bool present;
        bool started;
    };
    for (const Case& c : {Case{"TRUE", true, true}, Case{"yes", true, false}, Case{"", true, false},
                          Case{"true", false, false}}) {
        UpdaterFixture updater;
        updater.writeStandardConfig(std::string("ProcessName=main.exe\r\nUpdatedRunProcessName=") + c.flag + "\r\n");
        if (c.present) updater.writeFile("main.exe", "MZ");
        TForm1& form = updater.start();
        form.Label6Click();
        EXPECT_EQ(updater.services.started.size(), c.started ? 1u : 0u) << c.flag << " " << c.present;
        EXPECT_TRUE(updater.readFile("Up_Update.bat") == std::nullopt) << "no update.rar, no script";
    }
}

TEST(Close, WithoutAKeyAnyNextUpdaterThatDiffersFromTheOneInPlaceTakesOver) {
    struct Case {
        const char* what;
        std::optional<std::string> rar;
        std::optional<std::string> exe;
        bool handsOver;
    };
    for (const Case& c : {Case{"no update.rar", std::nullopt, "old", false},
                          Case{"a new one", "next", "old", true},
                          Case{"no updater in place", "next", std::nullopt, true},
                          Case{"the same one in place", "next", "next", false}}) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeStandardConfig();
        if (c.rar) updater.writeFile("update.rar", *c.rar);
        if (c.exe) updater.writeFile("update.exe", *c.exe);
        updater.start().N4Click();
        EXPECT_EQ(updater.services.scripts, c.handsOver ? Texts{updater.path("\\Up_Update.bat")} : Texts{});
        EXPECT_EQ(updater.readFile("update.new"), c.handsOver ? c.rar : std::nullopt);
        EXPECT_EQ(updater.readFile("update.exe"), c.exe);
    }
}

TEST(Close, ScriptThatCannotBeWrittenDoesNotStopTheClose) {
    UpdaterFixture updater;
    updater.writeStandardConfig();
    updater.writeFile("update.rar", "next");
    updater.makeFolder("Up_Update.bat");  // a folder where the script should go
    updater.makeFolder("Update");
    TForm1& form = updater.start();
    form.N4Click();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(updater.services.scripts.empty());
    EXPECT_EQ(GetFileAttributesA(updater.path("Update").c_str()), INVALID_FILE_ATTRIBUTES);
    const std::wstring reason = form.MemoUpdateLog.lines().back();
    EXPECT_TRUE(reason.starts_with(L"无法创建文件 \"" + winui::wideFromAnsi(updater.path("\\Up_Update.bat")) + L"\". "))
        << "the reason is logged, in the log's language: " << reason;
}

TEST(Close, WithoutConfigurationTheCloseStartsNothing) {
    UpdaterFixture updater;
    TForm1& form = updater.start();
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(updater.services.started.empty());
}

}  // namespace
