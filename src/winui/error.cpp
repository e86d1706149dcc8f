/*
 * Turns system error codes into UTF-8 text and builds file errors from it. The four helper
 * functions differ in the action they pass to the FileError constructor, which composes the whole
 * message at once.
 */
#include "winui/error.h"

#include "winui/text.h"

#include <windows.h>

namespace winui {

std::string systemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to memory of its own, so the
    // address of `buffer` goes in under a cast.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // On failure `n` is 0 and `buffer` stays null, which gives an empty text and leads to the
    // numbered fallback below.
    std::wstring text(buffer ? buffer : L"", n);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) text = L"System error " + std::to_wstring(code);
    return utf8FromWide(text);
}

namespace {

const char* verbOf(FileError::Action action) {
    switch (action) {
    case FileError::Action::open: return "open";
    case FileError::Action::create: return "create";
    case FileError::Action::read: return "read";
    case FileError::Action::write: return "write";
    }
    return "";
}

}  // namespace

// The base is built before the members, so `ansiPath` is still whole for the message and is moved
// from afterwards.
FileError::FileError(Action action, std::string ansiPath, unsigned long code)
    : Error(std::string("Cannot ") + verbOf(action) + " file \"" + utf8FromAnsi(ansiPath) + "\". " +
            systemMessage(code)),
      action_(action),
      ansiPath_(std::move(ansiPath)),
      code_(code) {}

FileError fileOpenError(const std::string& ansiPath, unsigned long code) {
    return {FileError::Action::open, ansiPath, code};
}
FileError fileCreateError(const std::string& ansiPath, unsigned long code) {
    return {FileError::Action::create, ansiPath, code};
}
FileError fileReadError(const std::string& ansiPath, unsigned long code) {
    return {FileError::Action::read, ansiPath, code};
}
FileError fileWriteError(const std::string& ansiPath, unsigned long code) {
    return {FileError::Action::write, ansiPath, code};
}

}  // namespace winui
