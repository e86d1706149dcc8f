#include "core/install_journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

using core::InstallJournal;
using core::JournalFile;

const core::LeadBytes& gbk() { return core::codePage936LeadBytes; }

core::Sha256Digest digestOf(const char* bytes) { return core::sha256(bytes); }
const std::string kMainHex = core::sha256Hex(digestOf("main"));
const std::string kSkinHex = core::sha256Hex(digestOf("skin"));

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A replacement knows the bytes it replaces, unless they could not be read (a.dll).
const InstallJournal kRelease{{{"main.exe", "", true, "#old", digestOf("main"), false, digestOf("old main")},
                               {"skin.bmp", "skins\\", false, "#old", digestOf("skin")},
                               {"a.dll", "", true, "#old12", digestOf("a")}},
                              false};

TEST(InstallJournal, PrintedJournalReadsBackAsWritten) {
    InstallJournal done = kRelease;
    done.done = true;
    // Second bytes "\" and "|".
    const InstallJournal gbkName{{{"\xb1\x5c.dll", "\xd7\x7c\\", true, "#old", digestOf("gbk")}}, false};
    InstallJournal watched = kRelease;
    watched.watching = true;
    watched.files.push_back({"old.dll", "plugins\\", true, "#old", std::nullopt, true, digestOf("old")});
    InstallJournal removedOnly{{{"old.dll", "", true, "#old2", std::nullopt, true, digestOf("old")}}, true};
    for (const InstallJournal& journal : {kRelease, done, InstallJournal{}, gbkName, watched, removedOnly}) {
        const std::string text = core::printJournal(journal);
        EXPECT_EQ(core::parseJournal(text, gbk()), journal) << text;
    }
    EXPECT_EQ(core::printJournal(kRelease),
              "install-journal 4\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\t" +
                  core::sha256Hex(digestOf("old main")) + "\r\nadd\tskin.bmp\tskins\\\t#old\t" + kSkinHex +
                  "\r\nreplace\ta.dll\t\t#old12\t" + core::sha256Hex(digestOf("a")) + "\t\r\n");
}

// A file the release dropped is a line of its own kind with the digest of the bytes it
// removes, and the watch of the health check a mark of its own at the end. A removal of a
// file that was not there has nothing to put back: written, it would read back as one
// whose backup is missing.
TEST(InstallJournal, RemovedFilesAndTheWatchArePrinted) {
    InstallJournal watched{{{"old.dll", "", true, "#old2", std::nullopt, true, digestOf("old")},
                            {"gone.dll", "", false, "#old", std::nullopt, true, digestOf("gone")}},
                           false,
                           true};
    EXPECT_EQ(core::printJournal(watched),
              "install-journal 4\r\nremove\told.dll\t\t#old2\t" + core::sha256Hex(digestOf("old")) + "\r\nwatch\r\n");
}

// The updater before this one wrote a removal whether or not its file was there, and no old
// digest of a replaced file: its removals read as replacing nothing.
TEST(InstallJournal, JournalOfTheThirdFormatStillReads) {
    const std::string oldHex = core::sha256Hex(digestOf("old"));
    EXPECT_EQ(core::parseJournal("install-journal 3\r\nreplace\tmain.exe\t\t#old\t" + kMainHex +
                                     "\r\nremove\told.dll\tplugins\\\t#old\t" + oldHex + "\r\nwatch\r\n",
                                 gbk()),
              (InstallJournal{{{"main.exe", "", true, "#old", digestOf("main")},
                               {"old.dll", "plugins\\", false, "#old", std::nullopt, true, digestOf("old")}},
                              false,
                              true}));
}

// A journal the updater before this one left (no removed file, no watch) still reads.
TEST(InstallJournal, JournalOfTheSecondFormatStillReads) {
    EXPECT_EQ(core::parseJournal("install-journal 2\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\r\ndone\r\n", gbk()),
              (InstallJournal{{{"main.exe", "", true, "#old", digestOf("main")}}, true}));
}

// A journal an updater of the first format left: its files read without a digest.
TEST(InstallJournal, JournalOfTheFirstFormatStillReads) {
    EXPECT_EQ(core::parseJournal("install-journal 1\r\nreplace\tmain.exe\t\t#old\r\nadd\tskin.bmp\tskins\\\t#old\r\n",
                                 gbk()),
              (InstallJournal{{{"main.exe", "", true, "#old"}, {"skin.bmp", "skins\\", false, "#old"}}, false}));
}

TEST(InstallJournal, FolderChainLeadsDownPartByPart) {
    using Chain = std::vector<std::string>;
    EXPECT_EQ(core::journalFolderChain("", gbk()), Chain{});
    EXPECT_EQ(core::journalFolderChain("skins\\", gbk()), Chain{"skins\\"});
    EXPECT_EQ(core::journalFolderChain("data\\sub\\", gbk()), (Chain{"data\\", "data\\sub\\"}));
    EXPECT_EQ(core::journalFolderChain("data/sub\\", gbk()), (Chain{"data/", "data/sub\\"}));
    // "\xb1\x5c" is one character whose second byte is "\": no separator.
    EXPECT_EQ(core::journalFolderChain("\xb1\x5c\\x\\", gbk()), (Chain{"\xb1\x5c\\", "\xb1\x5c\\x\\"}));
    EXPECT_EQ(core::journalFolderChain("\xb1\x5c\\", core::LeadBytes{}), (Chain{"\xb1\\", "\xb1\x5c\\"}));
}

TEST(InstallJournal, PlacesFollowFromTheEntry) {
    const JournalFile skin{"skin.bmp", "skins\\", true, "#old2", std::nullopt};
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
    const std::string header = "install-journal 2\r\n";
    const std::string refused[] = {
        "",
        "install-journal 5\r\n",
        "install-journal 2\r\nremove\tmain.exe\t\t#old\t" + kMainHex + "\r\n",  // no removal before the third
        "install-journal 2\r\nwatch\r\n",                                         // nor a watch
        "install-journal 3\r\nwatch\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\r\n",  // a line after the watch
        "install-journal 3\r\nwatch\r\ndone\r\n",
        "install-journal 3\r\nremove\tmain.exe\t\t#old\r\n",  // a removal without its digest
        "install-journal 4\r\nremove\tmain.exe\t\t#old\r\n",
        "install-journal 4\r\nremove\tmain.exe\t\t#old\t" + kMainHex + "\t" + kMainHex + "\r\n",  // a field too many
        "install-journal 4\r\nadd\tmain.exe\t\t#old\t" + kMainHex + "\t\r\n",
        "install-journal 4\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\r\n",  // the old digest's field missing
        "install-journal 4\r\nreplace\tmain.exe\t\t#old\t\t" + kMainHex + "\r\n",  // the new digest blank
        "install-journal 4\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\t" + upperCase(kMainHex) + "\r\n",
        "install-journal 4\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\tx\r\n",
        "install-journal 3\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\t" + kMainHex + "\r\n",  // no old digest before the fourth
        "install-journal 2\r\nreplace\tmain.exe\t\t#old\r\n",                   // no digest
        "install-journal 2\r\nreplace\tmain.exe\t\t#old\t" + kMainHex.substr(1) + "\r\n",  // a digit short
        "install-journal 2\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\tx\r\n",         // a field too many
        "install-journal 2\r\nreplace\tmain.exe\t\t#old\t" + upperCase(kMainHex) + "\r\n",  // digest in capitals
        "install-journal 1\r\nreplace\tmain.exe\t\t#old\t" + kMainHex + "\r\n",  // a digest in the first format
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
    for (const std::string& text : refused) EXPECT_EQ(core::parseJournal(text, gbk()), std::nullopt) << text;
    EXPECT_EQ(core::parseJournal(header + "done\r\n", gbk()), (InstallJournal{{}, true}));
}

}  // namespace
