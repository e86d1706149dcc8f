#include "update/held_folders.h"

#include "core/install_journal.h"
#include "winui/text.h"

#include <windows.h>

namespace {

bool isLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// The path of a folder without its last separator, which the system does not take on
// every call; a drive's root keeps it.
std::string withoutSeparator(const std::string& folder) {
    if (folder.size() <= 3 || (!winui::endsWithAnsiChar(folder, '\\') && !winui::endsWithAnsiChar(folder, '/')))
        return folder;
    return folder.substr(0, folder.size() - 1);
}

// The folder itself, even where it is a link. Listing access puts the handle into the
// system's sharing checks, and sharing no delete keeps others from renaming or deleting the
// folder while it is open.
winui::KernelHandle openAsItself(const std::string& path) {
    return winui::KernelHandle(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Whether the folder opened is a link: asked of the handle, and of the path too, since Wine
// opens a link's target whatever is asked and shows the link only by its path.
bool openedLink(HANDLE opened, const std::string& path) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    const DWORD byPath = GetFileAttributesA(path.c_str());
    return !GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &info, sizeof info) ||
           isLink(info.FileAttributes) || byPath == INVALID_FILE_ATTRIBUTES || isLink(byPath);
}

bool isFolder(HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(opened, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

HeldFolders::HeldFolders(std::string appPath) : appPath_(std::move(appPath)) {}

std::optional<HeldFolders::Refusal> HeldFolders::hold(const std::string& folder, bool make) {
    bool missing = false;
    if (std::optional<Refusal> refused = holdOne("", false, missing)) return refused;
    for (const std::string& relative : core::journalFolderChain(folder, winui::systemLeadBytes())) {
        if (missing) break;
        if (std::optional<Refusal> refused = holdOne(relative, make, missing)) return refused;
    }
    return std::nullopt;
}

std::optional<HeldFolders::Refusal> HeldFolders::holdOne(const std::string& relative, bool make, bool& missing) {
    if (held_.count(relative)) return std::nullopt;
    const std::string path = withoutSeparator(appPath_ + relative);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!make) {
            missing = true;
            return std::nullopt;
        }
        // Made inside a folder held already, so under the same rules as the folders found.
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            made_.push_back(path);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return Refusal{Refusal::Kind::noFolder, path};
        }
    }
    winui::KernelHandle opened = openAsItself(path);
    if (!opened) return Refusal{Refusal::Kind::noFolder, path};
    if (openedLink(opened.get(), path)) return Refusal{Refusal::Kind::link, path};
    if (!isFolder(opened.get())) return Refusal{Refusal::Kind::noFolder, path};
    held_.emplace(relative, std::move(opened));
    return std::nullopt;
}
