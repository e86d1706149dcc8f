#pragma once
#include "core/lead_bytes.h"

#include <optional>
#include <string>
#include <string_view>

// Text kinds: data the programs store or exchange is ANSI text of the system code page
// (std::string); what they only show goes through the wide functions (std::wstring);
// error messages travel as UTF-8 inside exceptions.
namespace winui {

// The lead bytes of a code page, with its superscript digits, as the system converts it.
core::LeadBytes codePageLeadBytes(unsigned codePage);
// Those of the system's ANSI code page, for the searches and name checks of core.
const core::LeadBytes& systemLeadBytes();

std::wstring wideFromAnsi(std::string_view ansi);
std::wstring wideFromUtf8(std::string_view utf8);
std::string ansiFromWide(std::wstring_view wide);
std::string utf8FromWide(std::wstring_view wide);
std::string utf8FromAnsi(std::string_view ansi);
// Characters the code page lacks become "?".
std::string ansiFromUtf8(std::string_view utf8);
// The code page's text for `wide` only when it gives back exactly `wide`: nothing when a
// character the code page lacks would come out as "?" or as a look-alike (best fit).
std::optional<std::string> exactAnsiFromWide(std::wstring_view wide);

// Lower-cases ANSI text with the system locale's rules, double-byte characters included.
std::string lowerAnsi(std::string text);

// Position of the last single-byte character `c`, never a trail byte of a double-byte
// character of the system code page; npos when there is none.
size_t findLastAnsiChar(const std::string& ansi, char c);
bool endsWithAnsiChar(const std::string& ansi, char c);

// Decimal text of a number, and the framework's signed 32-bit conversion of number text
// (leading blanks, a sign, decimal or "$"/"0x" hexadecimal digits) that raises
// "'%s' is not a valid integer value" for anything else, trailing blanks included.
std::string decimal(long long value);
int toInt(const std::string& ansi);

}  // namespace winui
