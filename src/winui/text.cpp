#include "winui/text.h"

#include "winui/error.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace winui {

namespace {

std::wstring toWide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string fromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The code page's bytes for one character, when it has the character itself: converted
// back they must give it again, so a best-fit stand-in ("1" for "¹") is no answer.
std::string exactly(UINT codePage, wchar_t character) {
    char bytes[4];
    const int size = WideCharToMultiByte(codePage, 0, &character, 1, bytes, sizeof bytes, nullptr, nullptr);
    if (size <= 0) return {};
    const std::string text(bytes, static_cast<std::size_t>(size));
    return toWide(codePage, text) == std::wstring(1, character) ? text : std::string();
}

}  // namespace

core::LeadBytes codePageLeadBytes(unsigned codePage) {
    core::LeadBytes lead;
    for (unsigned byte = 0; byte < 256; ++byte)
        if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte))) lead.set(static_cast<unsigned char>(byte));
    return lead.withSuperscriptDigits(exactly(codePage, L'\u00B9'), exactly(codePage, L'\u00B2'),
                                      exactly(codePage, L'\u00B3'));
}

const core::LeadBytes& systemLeadBytes() {
    static const core::LeadBytes table = codePageLeadBytes(GetACP());
    return table;
}

std::wstring wideFromAnsi(std::string_view ansi) { return toWide(CP_ACP, ansi); }
std::wstring wideFromUtf8(std::string_view utf8) { return toWide(CP_UTF8, utf8); }
std::string ansiFromWide(std::wstring_view wide) { return fromWide(CP_ACP, wide); }
std::string utf8FromWide(std::wstring_view wide) { return fromWide(CP_UTF8, wide); }
std::string utf8FromAnsi(std::string_view ansi) { return utf8FromWide(wideFromAnsi(ansi)); }
std::string ansiFromUtf8(std::string_view utf8) { return ansiFromWide(wideFromUtf8(utf8)); }

// Back again rather than asking WideCharToMultiByte for its default-character flag: the
// round trip also catches best-fit look-alikes, and holds for every code page, UTF-8
// (where the flag is refused) included.
std::optional<std::string> exactAnsiFromWide(std::wstring_view wide) {
    // Every ANSI code page holds ASCII as it is: most names need no conversion call.
    if (std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x80; }))
        return std::string(wide.begin(), wide.end());
    std::string ansi = ansiFromWide(wide);
    if (wideFromAnsi(ansi) != wide) return std::nullopt;
    return ansi;
}

std::string lowerAnsi(std::string text) {
    if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

size_t findLastAnsiChar(const std::string& ansi, char c) {
    size_t found = std::string::npos;
    for (size_t i = 0; i < ansi.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size()) {
            ++i;
            continue;
        }
        if (ansi[i] == c) found = i;
    }
    return found;
}

bool endsWithAnsiChar(const std::string& ansi, char c) {
    return !ansi.empty() && findLastAnsiChar(ansi, c) == ansi.size() - 1;
}

std::string decimal(long long value) { return std::to_string(value); }

namespace {

bool hexDigit(char c, unsigned& value) {
    if (c >= '0' && c <= '9') value = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    return true;
}

// The framework's conversion: blanks before the number, an optional sign, then decimal
// digits, or hexadecimal ones after "$", "x" or "0x", and nothing after them.
std::optional<int> parseInt(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    unsigned base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) return std::nullopt;
    // Decimal text stays within the signed range; hexadecimal text may use all 32 bits.
    const unsigned long long limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        unsigned digit = 0;
        if (!hexDigit(text[i], digit) || digit >= base) return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return std::nullopt;
    }
    auto value = static_cast<std::uint32_t>(magnitude);
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

}  // namespace

int toInt(const std::string& ansi) {
    std::optional<int> value = parseInt(ansi);
    if (!value) throw Error("'" + utf8FromAnsi(ansi) + "' is not a valid integer value");
    return *value;
}

}  // namespace winui
