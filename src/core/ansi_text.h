#pragma once
#include "core/lead_bytes.h"

#include <string>
#include <string_view>
#include <vector>

// Searches over ANSI text of a double-byte code page. A match only ever starts on the
// first byte of a character, never on the second byte of a double-byte one; an empty
// needle is found nowhere. Matching is byte for byte, so letter case counts.
namespace core {

// Position of the first `needle` in `text` at or after `from`; npos when there is none.
// `from` must be the start of a character (0, or the end of an earlier match).
std::size_t findAnsi(std::string_view text, std::string_view needle, const LeadBytes& lead,
                     std::size_t from = 0);

// `text` without any `piece`, in one scan from the left: pieces that only come together
// once others are gone stay ("hthttp://tp://" less "http://" is "http://").
std::string removeAllAnsi(std::string_view text, std::string_view piece, const LeadBytes& lead);

// The text between the first `start` and the first `end` after it. When `start` is not
// found, what follows its length in the text stands in (so a URL without "http://" gives
// from its seventh character on). Empty when `end` does not follow, or follows at once.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end,
                        const LeadBytes& lead);

// The pieces of `text` between occurrences of `separator`, in order, without it. Empty text
// gives no piece; text without the separator gives itself; two separators in a row give an
// empty piece, and so does a separator at the very end. An empty separator splits nothing.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator, const LeadBytes& lead);

}  // namespace core
