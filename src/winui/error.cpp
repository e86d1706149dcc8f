#include "winui/error.h"

#include "winui/text.h"

#include <windows.h>

namespace winui {

std::string systemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", n);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) text = L"System error " + std::to_wstring(code);
    return utf8FromWide(text);
}

namespace {

Error fileError(const char* verb, const std::string& ansiPath, unsigned long code) {
    return Error(std::string("Cannot ") + verb + " file \"" + utf8FromAnsi(ansiPath) + "\". " + systemMessage(code));
}

}  // namespace

Error fileOpenError(const std::string& ansiPath, unsigned long code) { return fileError("open", ansiPath, code); }
Error fileCreateError(const std::string& ansiPath, unsigned long code) { return fileError("create", ansiPath, code); }
Error fileReadError(const std::string& ansiPath, unsigned long code) { return fileError("read", ansiPath, code); }
Error fileWriteError(const std::string& ansiPath, unsigned long code) { return fileError("write", ansiPath, code); }

}  // namespace winui
