#include "winui/text.h"

#include "winui/error.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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

}  // namespace

std::wstring wideFromAnsi(std::string_view ansi) { return toWide(CP_ACP, ansi); }
std::wstring wideFromUtf8(std::string_view utf8) { return toWide(CP_UTF8, utf8); }
std::string ansiFromWide(std::wstring_view wide) { return fromWide(CP_ACP, wide); }
std::string utf8FromWide(std::wstring_view wide) { return fromWide(CP_UTF8, wide); }
std::string utf8FromAnsi(std::string_view ansi) { return utf8FromWide(wideFromAnsi(ansi)); }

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

int toInt(const std::string& ansi) {
    // Leading and trailing blanks are tolerated, as users type them; nothing else is.
    size_t first = ansi.find_first_not_of(' ');
    size_t last = ansi.find_last_not_of(' ');
    std::string digits = first == std::string::npos ? std::string() : ansi.substr(first, last - first + 1);
    bool ok = !digits.empty();
    long long value = 0;
    if (ok) {
        char* end = nullptr;
        errno = 0;
        value = std::strtoll(digits.c_str(), &end, 10);
        ok = errno == 0 && *end == '\0' && value >= INT_MIN && value <= INT_MAX &&
             (digits[0] == '-' || digits[0] == '+' || (digits[0] >= '0' && digits[0] <= '9'));
    }
    if (!ok) throw Error("'" + utf8FromAnsi(ansi) + "' is not a valid integer value");
    return static_cast<int>(value);
}

}  // namespace winui
