#include "core/ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Only A to Z fold: the bytes beside them, and every byte from 0x80 on (a letter of a
// code page, or a byte of a double-byte character), stay.
TEST(AsciiCase, OnlyAToZFold) {
    const struct {
        std::string_view text;
        std::string_view other;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"HTTP://", "http://", true},
        {"AZaz09", "azAZ09", true},
        {"@[`{", "@[`{", true},
        {"@", "`", false},
        {"[", "{", false},
        {"\xC1", "\xE1", false},
        {"con", "co", false},
        {"co", "con", false},
        {"ABC", "abd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::equalsNoCase(c.text, c.other), c.equal) << c.text << " / " << c.other;
        EXPECT_EQ(core::equalsNoCase(c.other, c.text), c.equal) << c.other << " / " << c.text;
    }
    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(core::lowerAscii(c), c - 'A' + 'a') << c;
    for (char c : {'@', '[', '`', '{', 'a', 'z', '0', '\x80', '\xC1', '\xFF'}) EXPECT_EQ(core::lowerAscii(c), c) << c;
}

TEST(AsciiCase, PrefixesInAnyCase) {
    const struct {
        std::string_view text;
        std::string_view prefix;
        bool starts;
    } cases[] = {
        {"HTTPS://host/", "https://", true},
        {"Bytes 0-1/2", "bytes", true},
        {"bytes", "bytes", true},
        {"byte", "bytes", false},
        {"xbytes", "bytes", false},
        {"anything", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(core::startsWithNoCase(c.text, c.prefix), c.starts) << c.text;
}

}  // namespace
