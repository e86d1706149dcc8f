#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// Whole numbers written in decimal, as the lists, the records and the configuration hold
// them: one reading for every place, each with its own upper bound.
namespace core {

// Whether the text is one or more of the digits 0 to 9 and nothing else.
bool isDecimalDigits(std::string_view text);

enum class LeadingZeros {
    refused,  // one spelling for each number: what the programs write and read back
    taken,    // "0060" is 60: what a person may type into a configuration
};

// Plain decimal digits (no sign, blank or separator) for a number from 0 to `largest`;
// nothing for any other text, however many digits it runs to. A lone "0" is a spelling of
// its own either way.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t largest, LeadingZeros zeros);

}  // namespace core
