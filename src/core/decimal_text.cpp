/*
 * Turns digit text into a bounded number, checking the whole text first so that the loop meets
 * nothing but digits.
 */
#include "core/decimal_text.h"

namespace core {

bool isDecimalDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t largest, LeadingZeros zeros) {
    if (!isDecimalDigits(text)) return std::nullopt;
    if (zeros == LeadingZeros::refused && text.size() > 1 && text[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so value cannot wrap: with largest 255, value 25 and
        // digit 6, (255 - 6) / 10 is 24, and 256 is refused.
        if (digit > largest || value > (largest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace core
