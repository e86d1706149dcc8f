#include "folder_link.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace testing_support {

namespace {

// Wine's CreateSymbolicLinkA reports success and makes nothing, and its RemoveDirectoryA
// on a link acts on the target. There the link is a Unix symbolic link, made and removed
// by ln and rm, which Wine starts as Unix processes.
bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::string unixPath(const std::string& windowsPath) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    // Through void (*)(): the cast GCC takes as "any function" without a warning.
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    std::unique_ptr<char, void (*)(char*)> name(unixFileName(wide.c_str()),
                                                [](char* p) { HeapFree(GetProcessHeap(), 0, p); });
    return name ? std::string(name.get()) : std::string();
}

// Wine gives no handle to wait on for a Unix process: the caller watches for its effect.
void runUnix(const char* windowsPath, const char* name, const std::string& arguments) {
    std::string commandLine = std::string(name) + " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(windowsPath, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        if (process.hThread) CloseHandle(process.hThread);
        if (process.hProcess) CloseHandle(process.hProcess);
    }
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

template <typename Predicate>
bool waitFor(Predicate done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Under Wine the link is a Unix symbolic link, made by ln.
void makeLink(const std::string& link, const std::string& target, DWORD folderFlag) {
    if (!underWine()) {
        CreateSymbolicLinkA(link.c_str(), target.c_str(), folderFlag | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        return;
    }
    std::string unixTarget = target;
    for (char& c : unixTarget)
        if (c == '\\') c = '/';
    if (unixTarget.size() > 1 && unixTarget[1] == ':') unixTarget = unixPath(target);
    runUnix("Z:\\bin\\ln", "ln", "-s " + inQuotes(unixTarget) + " " + inQuotes(unixPath(link)));
}

void removeLink(const std::string& link, bool folder) {
    if (!underWine()) {
        if (folder) {
            RemoveDirectoryA(link.c_str());
        } else {
            DeleteFileA(link.c_str());
        }
        return;
    }
    runUnix("Z:\\bin\\rm", "rm", inQuotes(unixPath(link)));
    waitFor([&link] { return attributesOf(link) == INVALID_FILE_ATTRIBUTES; });
}

bool shownAsLink(const std::string& link, bool folder) {
    const DWORD attributes = attributesOf(link);
    return attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

FolderLink::FolderLink(std::string link, const std::string& target) : link_(std::move(link)) {
    makeLink(link_, target, SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (underWine()) waitFor([this] { return made(); });
}

FolderLink::~FolderLink() { removeLink(link_, true); }

bool FolderLink::made() const { return shownAsLink(link_, true); }

FileLink::FileLink(std::string link, const std::string& target) : link_(std::move(link)) {
    makeLink(link_, target, 0);
    if (underWine()) waitFor([this] { return made(); });
}

FileLink::~FileLink() { removeLink(link_, false); }

// Wine shows a link to a file as the file it leads to; a handle opened through it names
// that file, not the link.
bool FileLink::made() const {
    if (!underWine()) return shownAsLink(link_, false);
    HANDLE opened = CreateFileA(link_.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    char reached[4 * MAX_PATH];
    const DWORD length = GetFinalPathNameByHandleA(opened, reached, sizeof reached, FILE_NAME_NORMALIZED);
    CloseHandle(opened);
    const std::string name = link_.substr(link_.rfind('\\') + 1);
    const std::string path(reached, length < sizeof reached ? length : 0);
    return !path.empty() && lstrcmpiA(path.substr(path.size() - std::min(path.size(), name.size() + 1)).c_str(),
                                      ("\\" + name).c_str()) != 0;
}

bool MakeHardLink(const std::string& link, const std::string& existing) {
    return CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != FALSE;
}

}  // namespace testing_support
