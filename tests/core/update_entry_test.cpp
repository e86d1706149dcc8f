/*
 * Tests the parser for one line of an update list: name, size and folder separated by "|", with a
 * possible fourth field. A line comes back as an entry, as blank, or as refused with one reason.
 * The tables go through the parse helper, which supplies GBK lead bytes and ASCII lower-casing
 * unless a test passes its own code page. Tables of refused lines have counterparts of near misses
 * that must be taken, so a changed rule may need both looked at. Folder and name are judged apart
 * and also joined, because the updater runs them together.
 */
#include "core/update_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace core {

// Failures name the refusal instead of dumping its bytes.
void PrintTo(EntryRefusal refusal, std::ostream* out) { *out << refusalReason(refusal); }

}  // namespace core

namespace {

using core::EntryParse;
using core::EntryRefusal;

// The default code page for parse. Lead bytes say which bytes start a double-byte character, and
// so whether a following 0x5C or 0x7C is text or a separator.
const core::LeadBytes& gbk = core::codePage936LeadBytes;

// Stands in for the system's lower-casing: ASCII letters only, double-byte text untouched.
std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Only the code page can vary here; a test that needs another lower-casing calls
// core::parseUpdateEntry itself.
EntryParse parse(const std::string& item, const core::LeadBytes& lead = gbk) {
    return core::parseUpdateEntry(item, lead, asciiLower);
}

// "乗" in GBK: its second byte is the backslash.
const std::string backslashTrail = "\x81\x5C";

TEST(UpdateEntry, TakesNameSizeAndFolder) {
    // Commas in the size are dropped wherever they stand, so ",1,,0," reads as 10. `fourth` tells
    // an absent fourth field (no value) from an empty one (""), and what follows it is left out:
    // "x|y" gives "x".
    struct Case {
        std::string item;
        std::string name;
        std::int64_t size;
        std::string folder;
        std::optional<std::string> fourth;
    } cases[] = {
        {"main.exe|1,234,567|", "main.exe", 1234567, "", std::nullopt},
        {"Skin.BMP|20,480|Skins\\", "skin.bmp", 20480, "skins\\", std::nullopt},
        {"a.dll|10|sub\\|9F86D081", "a.dll", 10, "sub\\", "9F86D081"},
        {"a.dll|10|sub\\|", "a.dll", 10, "sub\\", ""},
        {"a.dll|10||x|y", "a.dll", 10, "", "x"},
        {"a.dll|,1,,0,|", "a.dll", 10, "", std::nullopt},
        {"a.dll|007|", "a.dll", 7, "", std::nullopt},
        {"empty.txt|0|", "empty.txt", 0, "", std::nullopt},
        {"big.bin|3,221,225,472|", "big.bin", 3221225472, "", std::nullopt},
        {"max.bin|9223372036854775807|", "max.bin", INT64_MAX, "", std::nullopt},
        // A folder without its backslash is kept: the name then runs into it.
        {"a.bmp|1|skins", "a.bmp", 1, "skins", std::nullopt},
        {"a.exe|1|./skins/blue/", "a.exe", 1, "./skins/blue/", std::nullopt},
        {"..a|1|..b\\a..\\", "..a", 1, "..b\\a..\\", std::nullopt},
        {" a.exe |1| sub \\", " a.exe ", 1, " sub \\", std::nullopt},
        // Double-byte text whose second bytes are "\" and "|".
        {backslashTrail + ".exe|5|" + backslashTrail + "\\", backslashTrail + ".exe", 5, backslashTrail + "\\",
         std::nullopt},
        {"\x81\x7C.exe|5|", "\x81\x7C.exe", 5, "", std::nullopt},
        {"a.exe|5|" + backslashTrail + "..\\", "a.exe", 5, backslashTrail + "..\\", std::nullopt},
    };
    for (const Case& c : cases) {
        EntryParse p = parse(c.item);
        // Stops the test here, since the checks below mean nothing for a line that was not taken.
        ASSERT_EQ(p.kind, EntryParse::Kind::entry) << c.item << ": " << core::refusalReason(p.refusal);
        EXPECT_EQ(p.entry.name, c.name) << c.item;
        EXPECT_EQ(p.entry.size, c.size) << c.item;
        EXPECT_EQ(p.entry.folder, c.folder) << c.item;
        EXPECT_EQ(p.entry.fourthField, c.fourth) << c.item;
    }
}

TEST(UpdateEntry, FieldsAreShownAsListed) {
    // `fields` keeps the listed spelling, before lower-casing and the dropping of commas. The
    // second line has the letter O in its size, and its fields must still be there to show.
    EXPECT_EQ(parse("Skin.BMP|20,480|Skins\\|x").fields, (std::vector<std::string>{"Skin.BMP", "20,480", "Skins\\", "x"}));
    EXPECT_EQ(parse("Skin.BMP|2O|").fields, (std::vector<std::string>{"Skin.BMP", "2O", ""}));
}

TEST(UpdateEntry, LowerCasingIsTheCallers) {
    // An identity function leaves the capitals, which shows that the parser changes case only
    // through the function it is given.
    EntryParse p = core::parseUpdateEntry("Skin.BMP|1|Skins\\", gbk, [](std::string text) { return text; });
    EXPECT_EQ(p.entry.name, "Skin.BMP");
    EXPECT_EQ(p.entry.folder, "Skins\\");
}

TEST(UpdateEntry, BlankItemIsNoEntry) {
    // Empty text and a single blank count as blank; two blanks are refused as tooFewFields in the
    // next test.
    for (const char* item : {"", " "}) {
        EntryParse p = parse(item);
        EXPECT_EQ(p.kind, EntryParse::Kind::blank) << '"' << item << '"';
        EXPECT_TRUE(p.fields.empty());
    }
}

TEST(UpdateEntry, RefusesLinesOutsideTheFormat) {
    // Two separators are the least a line needs. A size is digits with an optional minus, commas
    // ignored; a sign without digits is no number. 9223372036854775808 is one past INT64_MAX, and
    // 18446744073709551616 is 2^64, which would wrap to 0 in 64-bit arithmetic if the overflow
    // went unnoticed.
    struct Case {
        std::string item;
        EntryRefusal refusal;
    } cases[] = {
        {"main.exe", EntryRefusal::tooFewFields},
        {"main.exe|123", EntryRefusal::tooFewFields},
        {"  ", EntryRefusal::tooFewFields},
        {"|1|", EntryRefusal::emptyName},
        {"a.exe||", EntryRefusal::sizeNotNumber},
        {"a.exe|,|", EntryRefusal::sizeNotNumber},
        {"a.exe|-|", EntryRefusal::sizeNotNumber},
        {"a.exe|+5|", EntryRefusal::sizeNotNumber},
        {"a.exe| 5|", EntryRefusal::sizeNotNumber},
        {"a.exe|5 |", EntryRefusal::sizeNotNumber},
        {"a.exe|1.5|", EntryRefusal::sizeNotNumber},
        {"a.exe|12a|", EntryRefusal::sizeNotNumber},
        {"a.exe|0x10|", EntryRefusal::sizeNotNumber},
        {"a.exe|--5|", EntryRefusal::sizeNotNumber},
        {"a.exe|-5|", EntryRefusal::negativeSize},
        {"a.exe|-1,000|", EntryRefusal::negativeSize},
        {"a.exe|9223372036854775808|", EntryRefusal::sizeTooLarge},
        {"a.exe|18446744073709551616|", EntryRefusal::sizeTooLarge},
        {"a.exe|99999999999999999999999|", EntryRefusal::sizeTooLarge},
    };
    for (const Case& c : cases) {
        EntryParse p = parse(c.item);
        EXPECT_EQ(p.kind, EntryParse::Kind::refused) << c.item;
        EXPECT_EQ(p.refusal, c.refusal) << c.item << ": " << core::refusalReason(p.refusal);
    }
}

TEST(UpdateEntry, RefusesNamesThatAreNotBareFileNames) {
    // Grouped by rule: path separators and colons, names of nothing but dots and blanks, control
    // characters, then double-byte cases. In the last one the first 0x5C belongs to a character
    // and the second is a real backslash.
    const std::vector<std::string> names = {
        "sub\\a.exe", "sub/a.exe", "\\a.exe", "c:a.exe", "a.exe:hidden",
        ".", "..", "...", ". .", " ",
        "a\tb.exe", "a\x1F.exe", "\x81.exe", backslashTrail + "\\a.exe",
    };
    for (const std::string& name : names) {
        EntryParse p = parse(name + "|1|");
        EXPECT_EQ(p.kind, EntryParse::Kind::refused) << name;
        EXPECT_EQ(p.refusal, EntryRefusal::unsafeName) << name;
        // A refused line leaves no name behind that a caller could use by mistake.
        EXPECT_TRUE(p.entry.name.empty()) << name;
    }
}

TEST(UpdateEntry, RefusesFoldersOutsideTheProgramFolder) {
    // Rows cover rooted paths, drives and colons, parts that climb, control characters and broken
    // double-byte text. A part of dots and blanks holding two or more dots is refused, while "..b"
    // in the first test is an ordinary name. A lead byte at the very end has no second byte, and
    // one before "." has an invalid one.
    const std::vector<std::string> folders = {
        "\\", "\\windows\\", "/windows/", "\\\\server\\share\\",
        "c:\\windows\\", "c:sub\\", "sub:x\\",
        "..", "..\\", "../", "sub\\..\\", "sub/../", "sub\\..", "sub\\...\\", "sub\\.. \\", "sub\\. .\\",
        "a\tb\\", "sub\\\x81", "\x81.\\",
    };
    for (const std::string& folder : folders) {
        EntryParse p = parse("a.exe|1|" + folder);
        EXPECT_EQ(p.kind, EntryParse::Kind::refused) << folder;
        EXPECT_EQ(p.refusal, EntryRefusal::unsafeFolder) << folder;
    }
}

// Names the system would turn into a device, a file it cannot make, a URL cut short, or a
// file inside the updater's own download folder.
TEST(UpdateEntry, RefusesNamesWindowsCannotHoldAsListed) {
    // Device names match in any case, and an extension or trailing dots and blanks do not hide
    // them: "con .txt" and "nul. ." are still devices. Folder parts are tested too. Some rows fix
    // which reason wins: a path that climbs with ".." and then enters "update" is unsafeFolder,
    // not downloadFolder. In "\x81\x40?" the first two bytes are one character, so the "?" stands
    // alone; in "\x81?" it sits where the second byte belongs.
    struct Case {
        std::string item;
        EntryRefusal refusal;
    } cases[] = {
        {"con|1|", EntryRefusal::deviceName},
        {"CON.txt|1|", EntryRefusal::deviceName},
        {"nul.tar.gz|1|", EntryRefusal::deviceName},
        {"Aux|1|", EntryRefusal::deviceName},
        {"prn.|1|", EntryRefusal::deviceName},
        {"com1|1|", EntryRefusal::deviceName},
        {"COM0.log|1|", EntryRefusal::deviceName},
        {"lpt9.x|1|", EntryRefusal::deviceName},
        {"con .txt|1|", EntryRefusal::deviceName},
        {"nul. .|1|", EntryRefusal::deviceName},
        {"a.exe|1|con\\", EntryRefusal::deviceName},
        {"a.exe|1|sub\\LPT1\\", EntryRefusal::deviceName},
        {"a.exe|1|sub/aux.d/", EntryRefusal::deviceName},
        {"a.exe|1|nul \\sub\\", EntryRefusal::deviceName},
        // The updater runs folder and name together: "co" + "m1".
        {"m1|1|co", EntryRefusal::deviceName},
        {"a<b.exe|1|", EntryRefusal::unnamableCharacter},
        {"a>b.exe|1|", EntryRefusal::unnamableCharacter},
        {"a\"b.exe|1|", EntryRefusal::unnamableCharacter},
        {"a*.exe|1|", EntryRefusal::unnamableCharacter},
        {"a?.exe|1|", EntryRefusal::unnamableCharacter},
        {"a#b.exe|1|", EntryRefusal::unnamableCharacter},
        {"100%.txt|1|", EntryRefusal::unnamableCharacter},
        {"\x81\x40?.txt|1|", EntryRefusal::unnamableCharacter},
        {"a.exe|1|a?\\", EntryRefusal::unnamableCharacter},
        {"a.exe|1|sub\\#\\", EntryRefusal::unnamableCharacter},
        {"a.exe|1|50%\\", EntryRefusal::unnamableCharacter},
        {"a.exe|1|<sub>\\", EntryRefusal::unnamableCharacter},
        {"a.exe|1|update\\", EntryRefusal::downloadFolder},
        {"a.exe|1|Update\\sub\\", EntryRefusal::downloadFolder},
        {"a.exe|1|UPDATE/", EntryRefusal::downloadFolder},
        {"a.exe|1|.\\update\\", EntryRefusal::downloadFolder},
        {"a.exe|1|./ .\\update\\", EntryRefusal::downloadFolder},
        {"a.exe|1|update.\\", EntryRefusal::downloadFolder},
        {"a.exe|1|update \\", EntryRefusal::downloadFolder},
        {"a.exe|1|sub\\..\\update\\", EntryRefusal::unsafeFolder},
        // A file of the folder's name keeps the folder from being made.
        {"update|1|", EntryRefusal::downloadFolder},
        {"Update.|1|", EntryRefusal::downloadFolder},
        {"date|1|up", EntryRefusal::downloadFolder},
        // The updater's log file, and a folder in its place.
        {"update.log|1|", EntryRefusal::updaterFile},
        {"Update.LOG .|1|.\\", EntryRefusal::updaterFile},
        {"a.txt|1|update.log\\", EntryRefusal::updaterFile},
        // The updater's records beside its configuration.
        {"InstalledFiles.txt|1|", EntryRefusal::updaterFile},
        {"refusedreleases.TXT |1|.\\", EntryRefusal::updaterFile},
        {"a.txt|1|RefusedReleases.txt\\", EntryRefusal::updaterFile},
        // A lead byte before "?" stays broken double-byte text, as before.
        {"\x81?.txt|1|", EntryRefusal::unsafeName},
        {"a.exe|1|\x81*\\", EntryRefusal::unsafeFolder},
    };
    for (const Case& c : cases) {
        EntryParse p = parse(c.item);
        EXPECT_EQ(p.kind, EntryParse::Kind::refused) << c.item;
        EXPECT_EQ(p.refusal, c.refusal) << c.item << ": " << core::refusalReason(p.refusal);
        EXPECT_TRUE(p.entry.name.empty()) << c.item;
    }
}

TEST(UpdateEntry, TakesNamesThatOnlyLookLikeDevicesOrTheDownloadFolder) {
    // Near misses: "con1" has a digit that con does not take, "com10" has one too many, "lpt" has
    // none, and "a.con" has the device name only as its extension. The download folder and the log
    // file are reserved at the top alone, so both names pass inside "sub".
    const std::string items[] = {
        "console.exe|1|", "con1.txt|1|", "com10.txt|1|", "lpt.txt|1|", "comx|1|", "xnul|1|", "a.con|1|",
        "nul_.txt|1|", "a.exe|1|com\\", "a.exe|1|consoles\\", "a.exe|1|sub\\update\\", "a.exe|1|updates\\",
        "update.txt|1|", "update|1|sub\\", "update.exe|1|", "update.rar|1|", "update.log|1|sub\\", "update.logs|1|",
        // Without its backslash the folder runs into the name: "updatea.exe", "com1x".
        "a.exe|1|update", "x|1|com1",
        // Second bytes of double-byte characters: "\x81\x43ON" is no CON, "\xB8\x7C" holds no "|" of its own.
        "\x81\x43ON|1|", "\xB8\x7C.txt|1|\x81\x40\\",
        "a !$&'()+,;=@[]^_`{}~.txt|1|",
    };
    for (const std::string& item : items) {
        EntryParse p = parse(item);
        EXPECT_EQ(p.kind, EntryParse::Kind::entry) << item << ": " << core::refusalReason(p.refusal);
    }
}

// The updater's own files at the top of its folder: its configuration, its release record,
// its scripts. The same names below the top are plain names.
TEST(UpdateEntry, RefusesTheUpdatersOwnFilesAtTheTop) {
    // Case, trailing dots and blanks, and a leading "." folder make no difference: these all still
    // name a file at the top.
    const std::string refused[] = {
        "UpdateConFig.ini|1|", "updateconfig.ini. |1|", "InstalledRelease.txt|1|", "release.txt|1|",
        "RELEASE.TXT.SIG|1|", "up_update.bat|1|", "DelTempFile.bat|1|", "runme.bat|1|", "update.new|1|",
        "TrustedKeys.txt|1|", "machinenumber.TXT|1|.\\",
        "release.txt|1|.\\", "release.txt|1|./ .\\",
        // Folder and name run together: "updateconfig." + "ini".
        "ini|1|updateconfig.",
    };
    for (const std::string& item : refused) {
        EntryParse p = parse(item);
        EXPECT_EQ(p.kind, EntryParse::Kind::refused) << item;
        EXPECT_EQ(p.refusal, EntryRefusal::updaterFile) << item << ": " << core::refusalReason(p.refusal);
    }
    // The match is on the whole name, so "release.txt.bak" and "runme.bat.txt" pass although they
    // begin with a reserved one.
    const std::string taken[] = {"UpdateConFig.ini|1|sub\\", "release.txt|1|docs\\", "release.txt.bak|1|",
                                 "runme.bat.txt|1|", "update.exe|1|"};
    for (const std::string& item : taken) {
        EXPECT_EQ(parse(item).kind, EntryParse::Kind::entry) << item << ": " << core::refusalReason(parse(item).refusal);
    }
}

// The system opens a file by its short name too: "UPDA~XLK.INI" (Wine's form) or
// "UPDATE~1.INI" (Windows') is "UpdateConFig.ini", "INST~MJ4.TXT" "InstalledRelease.txt".
TEST(UpdateEntry, RefusesShortNamesWithATildeAtTheTop) {
    // The form alone decides, whatever the name would stand for: a "~" in a base of up to eight
    // characters, an extension of up to three, one dot at most. Trailing dots and blanks are set
    // aside first, so "UPDATE~1.LOG. " counts as well.
    const std::string refused[] = {
        "upda~xlk.ini|1|", "UPDATE~1.INI|1|", "inst~mj4.txt|1|", "a~1|1|", "UPDATE~1.LOG. |1|", "x~.t|1|",
        "a~1.txt|1|.\\",
        // A folder at the top stands for another as well.
        "a.exe|1|upda~1\\",
        // Folder and name run together: "upda" + "~xlk.ini".
        "~xlk.ini|1|upda",
    };
    for (const std::string& item : refused) {
        EntryParse p = parse(item);
        EXPECT_EQ(p.kind, EntryParse::Kind::refused) << item;
        EXPECT_EQ(p.refusal, EntryRefusal::shortName) << item << ": " << core::refusalReason(p.refusal);
    }
    const std::string taken[] = {
        // Below the top, or past the 8.3 form: a base of nine, an extension of four, two dots, a blank.
        "upda~xlk.ini|1|sub\\", "update~12.ini|1|", "upda~xlk.init|1|", "a~1.tar.gz|1|", "a ~1.txt|1|",
        // No "~" in the base.
        "update.ini|1|", "abc.t~x|1|",
    };
    for (const std::string& item : taken) {
        EXPECT_EQ(parse(item).kind, EntryParse::Kind::entry) << item << ": " << core::refusalReason(parse(item).refusal);
    }
}

// The system reads COM¹ to COM³ and LPT¹ to LPT³ as devices, as the code page spells them.
TEST(UpdateEntry, RefusesDevicesWithTheCodePagesSuperscriptDigits) {
    // The three arguments are the code page's spellings of superscript one, two and three. They
    // may be single bytes, like 0xB2 here, or two-byte characters as for 949 below, whose range
    // makes 0xA9 a lead byte.
    const core::LeadBytes greek = core::LeadBytes().withSuperscriptDigits("", "\xB2", "\xB3");
    const core::LeadBytes korean =
        core::LeadBytes::range(0x81, 0xFE).withSuperscriptDigits("\xA9\xF6", "\xA9\xF7", "\xA9\xF8");
    // `codePage` is a reference, so `greek` and `korean` must outlive the table. The same byte
    // changes meaning with the page: "com\xB9" is a device in 1252 and a plain name in 1253, while
    // in 936 0xB9 joins 0xA4 as one character.
    const struct {
        const char* what;
        std::string item;
        const core::LeadBytes& codePage;
        std::optional<EntryRefusal> refusal;
    } cases[] = {
        {"1252, ¹", "com\xB9|1|", core::codePage1252LeadBytes, EntryRefusal::deviceName},
        {"1252, ² with an extension", "LPT\xB2.txt|1|", core::codePage1252LeadBytes, EntryRefusal::deviceName},
        {"1252, ³ as a folder", "a.exe|1|sub\\Com\xB3 .\\", core::codePage1252LeadBytes, EntryRefusal::deviceName},
        {"1252, run together", "\xB9|1|com", core::codePage1252LeadBytes, EntryRefusal::deviceName},
        {"1252, a superscript that is no device digit", "com\xBC|1|", core::codePage1252LeadBytes, std::nullopt},
        {"1252, two digits", "com\xB9\xB2|1|", core::codePage1252LeadBytes, std::nullopt},
        {"1253, ²", "com\xB2|1|", greek, EntryRefusal::deviceName},
        {"1253, 0xB9 is a letter there", "com\xB9|1|", greek, std::nullopt},
        {"949, a double-byte ¹", "lpt\xA9\xF6|1|", korean, EntryRefusal::deviceName},
        {"949, another double-byte character", "lpt\xA9\xF5|1|", korean, std::nullopt},
        {"936, a Chinese character on 0xB9", "com\xB9\xA4.txt|1|", gbk, std::nullopt},
    };
    for (const auto& c : cases) {
        EntryParse p = parse(c.item, c.codePage);
        // A row without an expected refusal must be taken as an entry.
        if (c.refusal) {
            EXPECT_EQ(p.kind, EntryParse::Kind::refused) << c.what;
            EXPECT_EQ(p.refusal, *c.refusal) << c.what << ": " << core::refusalReason(p.refusal);
        } else {
            EXPECT_EQ(p.kind, EntryParse::Kind::entry) << c.what << ": " << core::refusalReason(p.refusal);
        }
    }
}

TEST(UpdateEntry, SecondByteBackslashIsAPathSeparatorInASingleByteCodePage) {
    // Default LeadBytes hold no lead bytes, so 0x5C is a separator even after 0x81. The name then
    // holds a path and the folder a ".." part; under GBK both lines are entries in the first test.
    const core::LeadBytes singleByte;
    EXPECT_EQ(parse(backslashTrail + ".exe|5|", singleByte).refusal, EntryRefusal::unsafeName);
    EXPECT_EQ(parse("a.exe|5|" + backslashTrail + "..\\", singleByte).refusal, EntryRefusal::unsafeFolder);
}

TEST(UpdateEntry, EveryRefusalHasItsOwnReason) {
    std::set<std::string_view> reasons;
    // A new refusal has to be added to this list and to the count below by hand; the test cannot
    // find it by itself.
    for (EntryRefusal r : {EntryRefusal::tooFewFields, EntryRefusal::emptyName, EntryRefusal::unsafeName,
                           EntryRefusal::sizeNotNumber, EntryRefusal::negativeSize, EntryRefusal::sizeTooLarge,
                           EntryRefusal::unsafeFolder, EntryRefusal::unnamableCharacter, EntryRefusal::deviceName,
                           EntryRefusal::downloadFolder, EntryRefusal::updaterFile, EntryRefusal::shortName}) {
        EXPECT_FALSE(core::refusalReason(r).empty());
        reasons.insert(core::refusalReason(r));
    }
    // The set drops repeats, so two refusals with the same text would leave fewer than 12.
    EXPECT_EQ(reasons.size(), 12u);
}

}  // namespace
