#include "core/process_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const core::LeadBytes& gbk = core::codePage936LeadBytes;

TEST(ProcessName, UpperCasesOnlyAsciiLetters) {
    EXPECT_EQ(core::asciiUpper("main.exe"), "MAIN.EXE");
    EXPECT_EQ(core::asciiUpper("Az09_-.[]`{}@"), "AZ09_-.[]`{}@");
    // Full-width "ａ" (A3 E1) and the Latin-1 "é" (E9) keep their bytes.
    EXPECT_EQ(core::asciiUpper("\xA3\xE1\xE9x"), "\xA3\xE1\xE9X");
}

TEST(ProcessName, FileNamePartSkipsBackslashesInsideDoubleByteCharacters) {
    EXPECT_EQ(core::fileNamePart("main.exe", gbk), "main.exe");
    EXPECT_EQ(core::fileNamePart("C:\\Soft\\main.exe", gbk), "main.exe");
    EXPECT_EQ(core::fileNamePart("C:\\Soft\\", gbk), "");
    // "昞" is 95 5C in GBK: its second byte is "\".
    EXPECT_EQ(core::fileNamePart("C:\\Soft\\\x95\x5C.exe", gbk), "\x95\x5C.exe");
    EXPECT_EQ(core::fileNamePart("C:\\Soft\\\x95\x5C.exe", core::LeadBytes{}), ".exe");
}

struct MatchCase {
    const char* entry;
    const char* name;
    bool matches;
};

TEST(ProcessName, MatchesTheFileNamePartOrTheWholeTextUpToAsciiCase) {
    const MatchCase cases[] = {
        {"main.exe", "main.exe", true},
        {"MAIN.EXE", "main.exe", true},
        {"Main.Exe", "mAIN.eXE", true},
        {"C:\\Soft\\Main.exe", "main.exe", true},           // the path of Windows 95, 98, Me
        {"C:\\Soft\\Main.exe", "c:\\soft\\MAIN.EXE", true},  // the whole text
        {"C:\\Soft\\Main.exe", "soft\\main.exe", false},     // neither the name nor the whole
        {"main.exe", "main.ex", false},
        {"main.exe", "ain.exe", false},
        {"main.exe", "main.exe ", false},
        {"main.exe", "", false},
        {"", "", false},  // a process still starting up may be listed without a name
        {"\xB8\xFC\xD0\xC2.exe", "\xB8\xFC\xD0\xC2.EXE", true},  // "更新.exe"
        {"\xA3\xC1.exe", "\xA3\xE1.exe", false},  // full-width "Ａ" and "ａ" are different names
        {"\xE9.exe", "\xC9.exe", false},           // so are Latin-1 "é" and "É"
        {"x\\\x95\x5C.exe", "\x95\x5C.EXE", true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(core::processNameMatches(c.entry, c.name, gbk), c.matches) << c.entry << " / " << c.name;
}

}  // namespace
