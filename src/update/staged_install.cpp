#include "update/staged_install.h"

#include "winui/handles.h"

namespace {

bool readOnly(const std::string& file) {
    const DWORD attributes = GetFileAttributesA(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

std::string folderOf(const std::string& file) { return file.substr(0, file.find_last_of("\\/") + 1); }

bool flushToDisk(const std::string& file) {
    winui::KernelHandle handle(
        CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle && FlushFileBuffers(handle.get());
}

// Refusals that a file in use gives: held open without delete sharing, or the image of a
// running (or still ending) program.
bool inUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

StagedInstall::StagedInstall(const std::string& download, const std::string& installed) : installed_(installed) {
    // A read-only file is not to be replaced; Windows refuses the move by itself, and this
    // keeps file systems that would allow it to the same rule.
    if (readOnly(installed)) return;
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folderOf(installed).c_str(), "upd", 0, temporary)) return;
    if (CopyFileA(download.c_str(), temporary, FALSE) && flushToDisk(temporary)) {
        copy_ = temporary;
    } else {
        DeleteFileA(temporary);
    }
}

StagedInstall::~StagedInstall() {
    if (staged()) DeleteFileA(copy_.c_str());
}

bool StagedInstall::install() {
    if (!staged()) return false;
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (MoveFileExA(copy_.c_str(), installed_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            copy_.clear();
            return true;
        }
        if (!inUse(GetLastError()) || GetTickCount64() - started >= inUseRetryMs) return false;
        Sleep(inUseRetryPauseMs);
    }
}
