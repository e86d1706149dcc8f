#include "updater_fixture.h"

#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Texts = std::vector<std::string>;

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
