#include "update/hand_over_files.h"

#include "update/file_places.h"
#include "winui/error.h"
#include "winui/handles.h"

#include <windows.h>

namespace {

// Writes the bytes to a file made afresh at `path` (see file_places.h), flushed to disk; a
// file written only in part is deleted again. Raises the framework's file errors.
void writeAfresh(const std::string& path, const std::string& bytes) {
    winui::KernelHandle file = CreateFileAfresh(path);
    if (!file) throw winui::fileCreateError(path, GetLastError());
    DWORD written = 0;
    if (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file.get()))
        return;
    const DWORD code = GetLastError();
    file = winui::KernelHandle();
    DeleteFileA(path.c_str());
    throw winui::fileWriteError(path, code);
}

}  // namespace

std::string writeHandOverScript(const std::string& appPath, const core::HandOverScript& script) {
    const std::string path = appPath + "\\" + std::string(script.name);
    writeAfresh(path, script.text);
    return path;
}

void writeNextUpdater(const std::string& appPath, const std::string& bytes) {
    // No part of an updater is left for a later script to move in.
    writeAfresh(appPath + "update.new", bytes);
}
