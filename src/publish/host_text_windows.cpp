#include "publish/host_text.h"

#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <windows.h>
#include <shellapi.h>

namespace publish {

namespace {

constexpr UINT codePage936 = 936;

std::optional<std::wstring> toWide(UINT codePage, std::string_view text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace

std::optional<std::string> toCodePage936(std::string_view utf8) {
    const std::optional<std::wstring> wide = toWide(CP_UTF8, utf8);
    if (!wide) return std::nullopt;
    if (wide->empty()) return std::string();
    const int size = static_cast<int>(wide->size());
    // No best fit: a character that would come out as a look-alike is one that does not fit.
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(codePage936, WC_NO_BEST_FIT_CHARS, wide->data(), size, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage936, WC_NO_BEST_FIT_CHARS, wide->data(), size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

std::optional<std::string> fromCodePage936(std::string_view ansi) {
    const std::optional<std::wstring> wide = toWide(codePage936, ansi);
    if (!wide) return std::nullopt;
    return toUtf8(*wide);
}

std::string lowerUtf8(std::string_view utf8) {
    std::optional<std::wstring> wide = toWide(CP_UTF8, utf8);
    if (!wide || wide->empty()) return std::string(utf8);
    CharLowerBuffW(wide->data(), static_cast<DWORD>(wide->size()));
    return toUtf8(*wide);
}

std::vector<std::string> utf8Arguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::filesystem::path pathOfCodePage936(std::string_view ansi) {
    const std::optional<std::wstring> wide = toWide(codePage936, ansi);
    if (!wide) throw PublishError("a name that is no code page 936 text");
    return std::filesystem::path(*wide);
}

void writeSecretFile(const std::filesystem::path& path, std::string_view bytes) {
    // The file takes the access rules of its folder, which on Windows already keep a
    // user's profile to that user.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw PublishError("cannot create " + utf8Of(path) + " (it may exist already)");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) {
        DeleteFileW(path.c_str());
        throw PublishError("cannot write " + utf8Of(path));
    }
}

}  // namespace publish
