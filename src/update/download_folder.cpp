#include "update/download_folder.h"

#include "winui/handles.h"

#include <windows.h>

namespace {

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool isRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(attributes);
}

// Deletes the link itself through a handle opened on the link, and only when that handle
// shows a reparse point: a system that opens the target whatever is asked (Wine, whose
// RemoveDirectory and delete on close act on the target) is left the target untouched.
void removeLink(const std::string& path) {
    winui::KernelHandle link(CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link) return;
    FILE_ATTRIBUTE_TAG_INFO opened{};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &opened, sizeof opened) ||
        !isLink(opened.FileAttributes))
        return;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(link.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

}  // namespace

bool MakeDownloadFolder(const std::string& folder) {
    if (isLink(GetFileAttributesA(folder.c_str()))) removeLink(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    return isRealFolder(GetFileAttributesA(folder.c_str()));
}
