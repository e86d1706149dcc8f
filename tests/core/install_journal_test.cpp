#include "core/install_journal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using core::InstallJournal;
using core::JournalFile;

const core::LeadBytes& gbk() { return core::codePage936LeadBytes; }

const InstallJournal kRelease{
    {{"main.exe", "", true, "#old"}, {"skin.bmp", "skins\\", false, "#old"}, {"a.dll", "", true, "#old12"}}, false};

TEST(InstallJournal, PrintedJournalReadsBackAsWritten) {
    InstallJournal done = kRelease;
    done.done = true;
    const InstallJournal gbkName{{{"\xb1\x5c.dll", "\xd7\x7c\\", true, "#old"}}, false};  // second bytes "\" and "|"
    for (const InstallJournal& journal : {kRelease, done, InstallJournal{}, gbkName}) {
        const std::string text = core::printJournal(journal);
        EXPECT_EQ(core::parseJournal(text, gbk()), journal) << text;
    }
    EXPECT_EQ(core::printJournal(kRelease),
              "install-journal 1\r\nreplace\tmain.exe\t\t#old\r\nadd\tskin.bmp\tskins\\\t#old\r\n"
              "replace\ta.dll\t\t#old12\r\n");
}

TEST(InstallJournal, PlacesFollowFromTheEntry) {
    const JournalFile skin{"skin.bmp", "skins\\", true, "#old2"};
    EXPECT_EQ(core::journalTarget(skin), "skins\\skin.bmp");
    EXPECT_EQ(core::journalBackup(skin), "skins\\skin.bmp#old2");
    EXPECT_EQ(core::journalStagedName(0), "#1");
    EXPECT_EQ(core::journalStagedName(9), "#10");
}

TEST(InstallJournal, BackupEndingSkipsPlacesInUse) {
    const std::set<std::string> taken{"main.exe#old", "main.exe#old2"};
    auto inUse = [&](const std::string& place) { return taken.count(place) != 0; };
    EXPECT_EQ(core::freeBackupSuffix("main.exe", inUse), "#old3");
    EXPECT_EQ(core::freeBackupSuffix("other.exe", inUse), "#old");
}

TEST(InstallJournal, TextsThisUpdaterDidNotWriteAreRefused) {
    const std::string header = "install-journal 1\r\n";
    const char* const refused[] = {
        "",
        "install-journal 2\r\n",
        "install-journal 1",                                     // cut before its break
        "install-journal 1\r\nreplace\tmain.exe\t\t#old",        // last line cut short
        "install-journal 1\r\nreplace\tmain.exe\t\t#ol\r\n",     // backup ending cut short
        "install-journal 1\r\nmove\tmain.exe\t\t#old\r\n",       // unknown kind
        "install-journal 1\r\nreplace\tmain.exe\t#old\r\n",      // a field missing
        "install-journal 1\r\nreplace\tmain.exe\t\t#old\tx\r\n",  // a field too many
        "install-journal 1\r\nreplace\tmain.exe\t\t#old1x\r\n",
        "install-journal 1\r\nreplace\tmain.exe\t\t#old02\r\n",
        "install-journal 1\r\nreplace\tmain.exe\t\t.bak\r\n",
        "install-journal 1\r\nreplace\tmain.exe\t..\\\t#old\r\n",  // outside the program folder
        "install-journal 1\r\nreplace\tmain.exe\tc:\\\t#old\r\n",
        "install-journal 1\r\nreplace\tmain.exe\t\\windows\\\t#old\r\n",
        "install-journal 1\r\nreplace\t..\\main.exe\t\t#old\r\n",
        "install-journal 1\r\nreplace\tnew.dll\tupdate\\\t#old\r\n",  // inside the download folder
        "install-journal 1\r\nadd\t\t\t#old\r\n",
        "install-journal 1\r\ndone\r\nreplace\tmain.exe\t\t#old\r\n",  // a line after the mark
        "install-journal 1\r\ndone\r\ndone\r\n",
        "install-journal 1\r\n\r\n",
        "install-journal 1\nreplace\tmain.exe\t\t#old\n",
    };
    for (const char* text : refused) EXPECT_EQ(core::parseJournal(text, gbk()), std::nullopt) << text;
    EXPECT_EQ(core::parseJournal(header + "done\r\n", gbk()), (InstallJournal{{}, true}));
}

}  // namespace
