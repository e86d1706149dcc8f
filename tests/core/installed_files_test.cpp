/*
 * Checks the record of installed files both as text and as a list: writing it and reading it back,
 * the texts the parser turns down, the search for files no longer wanted, and the merge that makes
 * the next record. Entries come from file(), which hashes a short string, so a changed string
 * means changed contents. The tests pass in the function that turns an entry into its place, so no
 * real folder is touched.
 */
#include "core/installed_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::InstalledFile;
using Files = std::vector<InstalledFile>;

const core::LeadBytes& gbk() { return core::codePage936LeadBytes; }

InstalledFile file(const char* name, const char* folder, const char* bytes) {
    return {name, folder, core::sha256(bytes)};
}

TEST(InstalledFiles, RecordReadsBackAsWritten) {
    // The third entry has double-byte characters whose second bytes are 0x5c, a backslash, and
    // 0x7c, a bar. A parser that looked at single bytes would take the backslash inside the name
    // for a folder separator and refuse the file, which is why it needs the lead-byte table.
    const Files files{file("main.exe", "", "main"), file("p1.dll", "plugins\\", "p1"),
                      file("\xb1\x5c.dll", "\xd7\x7c\\", "gbk")};
    const std::string text = core::installedFilesText(files);
    EXPECT_EQ(core::parseInstalledFiles(text, gbk()), files);
    EXPECT_EQ(core::installedFilesText({file("a.dll", "x\\", "a")}),
              "installed-files 1\r\na.dll\tx\\\t" + core::sha256Hex(core::sha256("a")) + "\r\n");
    // A header alone is a valid record of no files and gives an empty list, not nullopt.
    EXPECT_EQ(core::parseInstalledFiles("installed-files 1\r\n", gbk()), Files{});
}

TEST(InstalledFiles, TextsThisUpdaterDidNotWriteAreRefused) {
    const std::string hex = core::sha256Hex(core::sha256("a"));
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string refused[] = {
        "",
        "installed-files 2\r\n",
        "installed-files 1",
        "installed-files 1\r\na.dll\t\t" + hex,              // last line cut
        "installed-files 1\r\na.dll\t" + hex + "\r\n",       // a field missing
        "installed-files 1\r\na.dll\t\t" + upper + "\r\n",   // digest in capitals
        "installed-files 1\r\na.dll\t..\\\t" + hex + "\r\n",  // outside the program folder
        "installed-files 1\r\na.dll\tc:\\\t" + hex + "\r\n",
        "installed-files 1\r\n..\t\t" + hex + "\r\n",
        "installed-files 1\r\nnew.dll\tupdate\\\t" + hex + "\r\n",  // the download folder
        "installed-files 1\r\n\r\n",
    };
    for (const std::string& text : refused) EXPECT_EQ(core::parseInstalledFiles(text, gbk()), std::nullopt) << text;
}

// Places as written: folder and name.
std::string written(const InstalledFile& file) { return file.folder + file.name; }

TEST(InstalledFiles, DroppedAreTheRecordedFilesNoLongerListed) {
    const Files recorded{file("a.dll", "", "a1"), file("b.dll", "", "b1"), file("b.dll", "x\\", "b1")};
    // Listed again with other bytes is not dropped; the same name in another folder is.
    const Files listed{file("a.dll", "", "a2"), file("b.dll", "y\\", "b1")};
    // The digests play no part in the comparison, and the result keeps the order of the record.
    EXPECT_EQ(core::droppedFiles(recorded, listed, written), (Files{file("b.dll", "", "b1"), file("b.dll", "x\\", "b1")}));
    EXPECT_EQ(core::droppedFiles({}, listed, written), Files{});
}

// Two writings of one folder are one place: only the resolved places are compared.
TEST(InstalledFiles, DroppedAreComparedByTheResolvedPlace) {
    const auto resolved = [](const InstalledFile& f) {
        const std::string place = written(f);
        return place.starts_with(".\\") ? place.substr(2) : place;
    };
    // p and q are written in opposite ways, so the place must be resolved on both sides. r comes
    // back as it was recorded, with its leading dot.
    const Files recorded{file("p.dll", ".\\data\\", "p"), file("q.dll", "data\\", "q"), file("r.dll", ".\\data\\", "r")};
    const Files listed{file("p.dll", "data\\", "p"), file("q.dll", ".\\data\\", "q")};
    EXPECT_EQ(core::droppedFiles(recorded, listed, resolved), (Files{file("r.dll", ".\\data\\", "r")}));
}

TEST(InstalledFiles, NextRecordHoldsWhatTheUpdaterPutInPlace) {
    const Files recorded{file("a.dll", "", "a1"), file("b.dll", "", "b1"), file("gone.dll", "", "g")};
    const Files listed{file("a.dll", "", "a2"), file("b.dll", "", "b1"), file("c.dll", "", "c1"),
                       file("mine.txt", "", "m")};
    // a.dll takes its new digest from here, and gone.dll leaves the record because it is no longer
    // listed.
    const Files installed{file("a.dll", "", "a2"), file("c.dll", "", "c1")};
    // b.dll was installed before and is unchanged; mine.txt was found in place, never installed.
    EXPECT_EQ(core::nextInstalledFiles(recorded, listed, installed),
              (Files{file("a.dll", "", "a2"), file("b.dll", "", "b1"), file("c.dll", "", "c1")}));
}

}  // namespace
