/*
 * Checks the searching, splitting and removing of ANSI text when the second byte of a double-byte
 * character equals an ASCII character being looked for. Many inputs run twice, with the code page
 * 936 table and with a table that has no lead bytes, to show that the table alone changes the
 * result. The tests share the constants below and no changing state.
 */
#include "core/ansi_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Default-constructed: no byte leads, so each byte is a character of its own.
const core::LeadBytes singleByte;
const core::LeadBytes& gbk = core::codePage936LeadBytes;

// "乗" (0x81 0x5C), "亅" (0x81 0x7C) and "乭" (0x81 0x68) in GBK: their second bytes are
// "\", "|" and "h".
const std::string backslashTrail = "\x81\x5C";
const std::string barTrail = "\x81\x7C";
// The hexadecimal escape ends before "h", which is not a hexadecimal digit, so this is two bytes.
const std::string hTrail = "\x81h";

TEST(LeadBytes, CodePage936LeadsFrom0x81To0xFE) {
    EXPECT_FALSE(gbk.isLead('\x80'));
    EXPECT_TRUE(gbk.isLead('\x81'));
    EXPECT_TRUE(gbk.isLead('\xFE'));
    EXPECT_FALSE(gbk.isLead('\xFF'));
    EXPECT_FALSE(gbk.isLead('\\'));
    EXPECT_FALSE(singleByte.isLead('\x81'));
}

// An empty text gives no pieces, while a separator at either end gives an empty piece there.
// Matches do not overlap: "aaa" split by "aa" is an empty piece and "a". An empty separator leaves
// the text whole.
TEST(SplitString, PiecesBetweenSeparators) {
    struct Case {
        std::string text;
        std::string separator;
        Pieces pieces;
    } cases[] = {
        {"", "|", {}},
        {"main.exe", "|", {"main.exe"}},
        {"main.exe|1,234,567|", "|", {"main.exe", "1,234,567", ""}},
        {"a|b|c|d", "|", {"a", "b", "c", "d"}},
        {"|", "|", {"", ""}},
        {"a||b", "|", {"a", "", "b"}},
        {"|a", "|", {"", "a"}},
        {" ", "|", {" "}},
        {"1ab2ab", "ab", {"1", "2", ""}},
        {"aaa", "aa", {"", "a"}},
        {"a|b", "", {"a|b"}},
        {barTrail + "|x", "|", {barTrail, "x"}},
        {"x|" + barTrail + barTrail + "|", "|", {"x", barTrail + barTrail, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(core::SplitString(c.text, c.separator, gbk), c.pieces) << c.text;
}

TEST(SplitString, SecondByteIsASeparatorOnlyInASingleByteCodePage) {
    // The bytes are 0x81, "|", "|", "x": both bars separate here, which leaves an empty piece
    // between them.
    EXPECT_EQ(core::SplitString(barTrail + "|x", "|", singleByte), (Pieces{"\x81", "", "x"}));
}

TEST(FindAnsi, NeverStartsOnASecondByte) {
    // The bytes are 0x81 0x5C 0x5C: offset 1 is a second byte in GBK, so the match is at 2.
    EXPECT_EQ(core::findAnsi(backslashTrail + "\\", "\\", gbk), 2u);
    EXPECT_EQ(core::findAnsi(backslashTrail + "\\", "\\", singleByte), 1u);
    EXPECT_EQ(core::findAnsi(backslashTrail, "\\", gbk), std::string::npos);
    // A lead byte whose character is cut off by the end of the text stands alone.
    EXPECT_EQ(core::findAnsi("a\x81", "\x81", gbk), 1u);
    // The search starts at offset 2, past the bar at 1, and the result still counts from the start
    // of the text.
    EXPECT_EQ(core::findAnsi("a|b|c", "|", gbk, 2), 3u);
    EXPECT_EQ(core::findAnsi("abc", "", gbk), std::string::npos);
}

TEST(RemoveAllAnsi, OneScanFromTheLeft) {
    EXPECT_EQ(core::removeAllAnsi("http://a/b/", "/", gbk), "http:ab");
    EXPECT_EQ(core::removeAllAnsi("hthttp://tp://x", "http://", gbk), "http://x");
    EXPECT_EQ(core::removeAllAnsi(hTrail + "ttp://x", "http://", gbk), hTrail + "ttp://x");
    EXPECT_EQ(core::removeAllAnsi(hTrail + "ttp://x", "http://", singleByte), "\x81x");
    EXPECT_EQ(core::removeAllAnsi("", "/", gbk), "");
}

TEST(TextBetween, TextAfterStartUpToEnd) {
    struct Case {
        std::string text;
        std::string start;
        std::string end;
        std::string between;
    } cases[] = {
        {"http://www.example.com/soft/", "http://", "/", "www.example.com"},
        {"http://127.0.0.1:8080/", "http://", "/", "127.0.0.1:8080"},
        {"http://www.example.com", "http://", "/", ""},
        {"http:///soft/", "http://", "/", ""},
        {"", "http://", "/", ""},
        {"http://", "http://", "/", ""},
        // Without the start mark the text from its seventh character on is searched.
        {"ftp://files.example/x/", "http://", "/", "files.example"},
        {"files.example.com/x/", "http://", "/", "example.com"},
        // Case counts: "HTTP://" is no start mark, and the seventh character is the "/".
        {"HTTP://host/", "http://", "/", ""},
        {"<a><b>", "<", ">", "a"},
        {"<a", "<", "", ""},
        // The first "http://" is on the second byte of a double-byte character.
        {hTrail + "ttp://fake/http://real/", "http://", "/", "real"},
        {"[" + barTrail + "]x]", "[", "|", ""},
        {"[" + backslashTrail + "x\\y", "[", "\\", backslashTrail + "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::TextBetween(c.text, c.start, c.end, gbk), c.between) << c.text;
}

TEST(TextBetween, SecondBytesMatchInASingleByteCodePage) {
    EXPECT_EQ(core::TextBetween(hTrail + "ttp://fake/http://real/", "http://", "/", singleByte), "fake");
    EXPECT_EQ(core::TextBetween("[" + backslashTrail + "x\\y", "[", "\\", singleByte), "\x81");
}

}  // namespace
