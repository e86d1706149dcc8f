/*
 * Checks the two readers of decimal text: one that says whether a text is digits and nothing else,
 * and one that turns a text into a number no larger than a bound, or into nothing. Both tests walk
 * a table and print the failing text.
 */
#include "core/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using core::LeadingZeros;

TEST(DecimalText, DigitsOnly) {
    for (std::string_view digits : {"0", "7", "0123456789", "00"}) EXPECT_TRUE(core::isDecimalDigits(digits)) << digits;
    // The bytes ef bc 91 are the UTF-8 form of a fullwidth digit one, so digits outside ASCII are
    // refused too, as is the empty text.
    for (std::string_view other : {"", " 1", "1 ", "-1", "+1", "1.0", "1,000", "0x1", "\xef\xbc\x91", "1\n"})
        EXPECT_FALSE(core::isDecimalDigits(other)) << other;
}

// Each bound is the number itself, never a count of digits, so a text of any length is
// read up to it: no overflow at 2^64, and with zeros taken, as many of them as are written.
TEST(DecimalText, NumbersUpToTheirBound) {
    // The two longest refusals overflow at different steps when read digit by digit:
    // 18446744073709551616 fits until its last 6 is added, while 184467440737095516150 has already
    // reached UINT64_MAX after twenty digits and fails at the next multiplication by ten. A lone
    // "0" does not count as a leading zero.
    struct Case {
        std::string_view text;
        std::uint64_t largest;
        LeadingZeros zeros;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0, LeadingZeros::refused, 0},
        {"0", 10, LeadingZeros::taken, 0},
        {"1", 0, LeadingZeros::taken, std::nullopt},
        {"7", 5, LeadingZeros::taken, std::nullopt},
        {"100", 100, LeadingZeros::refused, 100},
        {"101", 100, LeadingZeros::refused, std::nullopt},
        {"007", 100, LeadingZeros::refused, std::nullopt},
        {"00", 100, LeadingZeros::refused, std::nullopt},
        {"007", 100, LeadingZeros::taken, 7},
        {"00", 100, LeadingZeros::taken, 0},
        {"0000000000000000000000000086400", 86400, LeadingZeros::taken, 86400},
        {"86401", 86400, LeadingZeros::taken, std::nullopt},
        {"18446744073709551615", UINT64_MAX, LeadingZeros::refused, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, LeadingZeros::refused, std::nullopt},
        {"99999999999999999999", UINT64_MAX, LeadingZeros::refused, std::nullopt},
        {"184467440737095516150", UINT64_MAX, LeadingZeros::refused, std::nullopt},
        {"9223372036854775807", INT64_MAX, LeadingZeros::taken, INT64_MAX},
        {"9223372036854775808", INT64_MAX, LeadingZeros::taken, std::nullopt},
        {"", 100, LeadingZeros::taken, std::nullopt},
        {"+5", 100, LeadingZeros::taken, std::nullopt},
        {"-0", 100, LeadingZeros::taken, std::nullopt},
        {" 5", 100, LeadingZeros::taken, std::nullopt},
        {"5 ", 100, LeadingZeros::taken, std::nullopt},
        {"1,000", 10000, LeadingZeros::taken, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(core::parseDecimal(c.text, c.largest, c.zeros), c.value) << c.text;
}

}  // namespace
