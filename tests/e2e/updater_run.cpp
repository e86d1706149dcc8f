/*
 * Puts configuration and data files into a program folder, starts the updater there and polls its
 * window from outside until it ends. A poll replaces the stored log and lists with a fresh
 * reading, so the log queries answer from the last reading kept, not from the live window. They
 * find nothing until a watching or waiting call has polled.
 */
#include "updater_run.h"

#include "polling.h"
#include "window_probe.h"

#include <fstream>
#include <iterator>

namespace e2e {

UpdaterFolder::UpdaterFolder(const std::wstring& stem) : ProgramFolder(builtUpdater(), stem) {}

void UpdaterFolder::writeConfig(const std::string& lines) const {
    write("UpdateConFig.ini", "[SoftSetInfo]\r\n" + lines);
}

void UpdaterFolder::write(const std::filesystem::path& relative, const std::string& bytes) const {
    // Binary mode keeps a "\r\n" in `bytes` from becoming "\r\r\n"; the temporary stream closes
    // the file by the end of the statement.
    std::ofstream(prepare(relative), std::ios::binary) << bytes;
}

// A file that cannot be opened gives nullopt, an empty one an empty string.
std::optional<std::string> UpdaterFolder::read(const std::filesystem::path& relative) const {
    std::ifstream file(path() / relative, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

UpdaterRun::UpdaterRun(const UpdaterFolder& folder) : program_(folder.executable(), folder.path(), kUpdaterCaption) {}

void UpdaterRun::look() {
    HWND window = program_.mainWindow();
    if (!window) return;
    // The updater ends at once after its close, its windows all gone in one go: a reading
    // that met the window going may hold less than was there, and is not kept.
    try {
        shown_ = shown_ || IsWindowVisible(window);
        if (HWND memo = findDescendant(window, L"Edit")) {
            std::vector<std::wstring> lines;
            const std::wstring text = textOf(memo);
            // "a\r\n\r\nb\r\n" gives "a", "" and "b": empty lines inside stay, and the closing
            // line break adds none.
            for (size_t start = 0; start < text.size();) {
                size_t end = text.find(L"\r\n", start);
                if (end == std::wstring::npos) end = text.size();
                lines.push_back(text.substr(start, end - start));
                start = end + 2;
            }
            if (IsWindow(window)) log_ = lines;
        }
        std::vector<std::vector<std::wstring>> lists;
        for (HWND child : descendantsOf(window))
            if (classNameOf(child) == L"ListBox") lists.push_back(listBoxItems(child));
        if (IsWindow(window)) lists_ = lists;
    } catch (const std::exception&) {
        // The window went while it was read; what was read before stands.
    }
}

bool UpdaterRun::watchUntilExit(DWORD timeoutMs) {
    return waitUntil(milliseconds(timeoutMs), [&] {
        look();
        return !program_.running();
    }, milliseconds(100));
}

std::optional<std::wstring> UpdaterRun::waitForLogLine(const std::wstring& start, DWORD timeoutMs) {
    std::optional<std::wstring> found;
    waitUntil(milliseconds(timeoutMs), [&] {
        look();
        // Looking comes before the check for the end, and an ended program stops the wait early,
        // so nothing may come back well before the timeout.
        found = logLineStarting(start);
        return found.has_value() || !program_.running();
    }, milliseconds(100));
    return found;
}

bool UpdaterRun::logHas(const std::wstring& line) const {
    for (const std::wstring& seen : log_)
        if (seen == line) return true;
    return false;
}

std::optional<std::wstring> UpdaterRun::logLineStarting(const std::wstring& start) const {
    std::optional<std::wstring> found;
    for (const std::wstring& line : log_)
        if (line.starts_with(start)) found = line;
    return found;
}

std::wstring UpdaterRun::logText() const {
    std::wstring text;
    for (const std::wstring& line : log_) text += L"\n  " + line;
    return text;
}

std::string todayQuery() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char digits[16];
    // 5 March 2024 gives "?20240305": nine characters and the terminator, inside the 16 of the
    // buffer.
    wsprintfA(digits, "?%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return digits;
}

}  // namespace e2e
