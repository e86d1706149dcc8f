#pragma once
#include <string_view>

// Letter case as HTTP and the file system's device and file names know it where the text is
// plain ASCII: only A to Z fold, every other byte stays as it is. Text of a double-byte code
// page must be folded a character at a time, since a second byte may fall on a letter.
namespace core {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsNoCase(std::string_view text, std::string_view other) {
    if (text.size() != other.size()) return false;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (lowerAscii(text[at]) != lowerAscii(other[at])) return false;
    return true;
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace core
