#pragma once
#include "core/lead_bytes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core {

// A profile (INI) file read once from its bytes, answering as the system's
// GetPrivateProfileStringA answers for the same bytes into a buffer of 2048 characters
// (as Wine's profile functions show it):
//
// - Sections ("[name]", up to the line's last "]") and keys ("name=value", split at the
//   first "=") are found by name without regard to case. Only ASCII letters fold, as the
//   system folds them here; other letters (full-width Latin, Greek, Cyrillic) must match
//   exactly, and the bytes of a double-byte character never fold.
// - The first section of a name is the only one searched, and its first line of a key
//   answers, also when that line has no "=" (then the fallback comes back). Keys above the
//   first section belong to the section named "", which so hides any "[]" section. Any
//   other line that is not blank is a key without a value, ";" lines included: a comment
//   is a convention of the people who write the file, not of the system.
// - Names and values lose their blanks at both ends: space, tab, vertical tab, form feed
//   and Ctrl-Z (0x1A). A value enclosed in one pair of matching quotes (" or ') loses them.
//   Lines end at CR LF, LF or a lone CR.
// - A NUL byte ends a name or value: the system hands them on as C strings.
// - Text comes back in the system code page. A file is ANSI text unless it starts with a
//   byte order mark: UTF-8, UTF-16 little- or big-endian. In an ANSI file a lead byte always
//   takes the next byte with it, a line break too, and a pair that is no GBK character
//   reads as one "?". (Which pairs are characters is code page 936's rule, the double-byte
//   code page the programs are made for.)
// - A value is cut to 2047 characters (UTF-16 units), and then to 2047 bytes. Where a
//   double-byte character would straddle that end, Wine counts it but writes none of its
//   bytes; here it is left out, so the answer is whole text.
// - The fallback is read as a value from the file would be, after losing its trailing
//   spaces (but never its first character).
// - Names from a Unicode file are compared once converted to the code page, so two
//   characters the code page lacks both match "?"; the system compares them as Unicode.
class ProfileText {
public:
    // Unicode text (UTF-8, possibly malformed as the file had it) as ANSI text of the system
    // code page, with "?" for what the code page lacks. Without one, text from a UTF-8 or
    // UTF-16 file comes back as UTF-8.
    using AnsiFromUtf8 = std::function<std::string(std::string_view utf8)>;

    ProfileText(std::string_view fileBytes, const LeadBytes& leadBytes, AnsiFromUtf8 ansiFromUtf8 = {});

    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;

private:
    struct Section {
        // Folded key name -> the value of its first line; no value for a line without "=".
        std::unordered_map<std::string, std::optional<std::string>> keys;
    };

    std::string foldedName(std::string_view ansiName) const;
    std::string argumentText(std::string_view text) const;

    LeadBytes leadBytes_;
    // In file order; the first is the part above the first section header.
    std::vector<Section> sections_;
    // Folded section name -> the first section of that name.
    std::unordered_map<std::string, std::size_t> sectionIndex_;
};

}  // namespace core
