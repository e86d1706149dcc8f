/*
 * Tells how Windows would read one part of a path: whether it names a given file or stands for a
 * device, and which characters are refused in names. Both name tests drop the ending dots and
 * blanks first and ignore ASCII case, so "NUL. " is found to be "nul".
 */
#include "core/windows_names.h"

#include "core/ascii_case.h"

#include <array>

namespace core {

namespace {

bool isNumberedDevice(std::string_view base, const LeadBytes& codePage) {
    if (base.size() < 4 || !(equalsNoCase(base.substr(0, 3), "com") || equalsNoCase(base.substr(0, 3), "lpt"))) {
        return false;
    }
    const std::string_view digit = base.substr(3);
    // The whole rest is compared, so "com1" is a device and "com12" is not. A superscript digit
    // depends on the code page, which is why that is asked.
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || codePage.isSuperscriptDigit(digit);
}

std::string_view withoutTrailing(std::string_view text, std::string_view dropped) {
    const std::size_t last = text.find_last_not_of(dropped);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The part as the system reads it: the dots and blanks that end it are dropped.
std::string_view withoutTrailingDotsAndBlanks(std::string_view part) { return withoutTrailing(part, ". "); }

}  // namespace

bool namesSameFile(std::string_view part, std::string_view asciiName) {
    return equalsNoCase(withoutTrailingDotsAndBlanks(part), asciiName);
}

bool isDeviceName(std::string_view part, const LeadBytes& codePage) {
    std::string_view base = withoutTrailingDotsAndBlanks(part);
    // Only what precedes the first dot counts: "nul.tar.gz" is still "nul".
    base = base.substr(0, base.find('.'));
    // The system also drops the blanks between a device's name and its extension.
    base = withoutTrailing(base, " ");
    constexpr std::array<std::string_view, 4> devices = {"con", "prn", "aux", "nul"};
    for (std::string_view device : devices) {
        if (equalsNoCase(base, device)) return true;
    }
    return isNumberedDevice(base, codePage);
}

bool isUnnamableCharacter(std::string_view character) {
    if (character.size() != 1) return false;
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // for control characters.
    const auto byte = static_cast<unsigned char>(character[0]);
    return byte < 0x20 || std::string_view("<>\"*?#%").find(character[0]) != std::string_view::npos;
}

}  // namespace core
