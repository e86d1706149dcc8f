/*
 * Puts a real directory where downloads go, clearing away a link that stands in its place first.
 */
#include "update/download_folder.h"

#include "update/folder_checks.h"

#include <windows.h>

bool MakeDownloadFolder(const std::string& folder) {
    if (IsFolderLink(folder)) RemoveFolderLink(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    // CreateDirectoryA also fails when the folder already exists, so what stands there now
    // decides.
    return IsRealFolder(folder);
}

bool IsRealFolder(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
