/*
 * Converts names from the ANSI code page but failure reasons from UTF-8, so the two must not be
 * swapped.
 */
#include "update/log_lines.h"

#include "winui/text.h"

std::wstring wide(const std::string& ansi) { return winui::wideFromAnsi(ansi); }

std::vector<std::wstring> withReason(const std::wstring& line, const std::string& failure) {
    std::vector<std::wstring> lines{line};
    if (!failure.empty()) lines.push_back(L"-->" + winui::wideFromUtf8(failure));
    return lines;
}
