#include "update/folder_checks.h"

#include "winui/handles.h"

#include <windows.h>

namespace {

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool IsFolderLink(const std::string& path) { return isLink(GetFileAttributesA(path.c_str())); }

// The link is deleted through a handle opened on the link, and only when that handle shows
// a reparse point: a system that opens the target whatever is asked (Wine, whose
// RemoveDirectory and delete on close act on the target) has the target left untouched.
bool RemoveFolderLink(const std::string& path) {
    winui::KernelHandle link(CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link) return false;
    FILE_ATTRIBUTE_TAG_INFO opened{};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &opened, sizeof opened) ||
        !isLink(opened.FileAttributes))
        return false;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return SetFileInformationByHandle(link.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

bool FolderWriteRefused(const std::string& folder) {
    char trial[MAX_PATH];
    if (GetTempFileNameA(folder.c_str(), "wr", 0, trial)) {
        DeleteFileA(trial);
        return false;
    }
    const DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
}
