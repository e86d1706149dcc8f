#include "update/hand_over_files.h"

#include "winui/error.h"
#include "winui/files.h"
#include "winui/handles.h"

#include <windows.h>

std::string writeHandOverScript(const std::string& appPath, const core::HandOverScript& script) {
    const std::string path = appPath + "\\" + std::string(script.name);
    winui::writeFileBytes(path, script.text);
    return path;
}

void writeNextUpdater(const std::string& appPath, const std::string& bytes) {
    const std::string path = appPath + "update.new";
    winui::KernelHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw winui::fileCreateError(path, GetLastError());
    DWORD written = 0;
    if (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file.get()))
        return;
    const DWORD code = GetLastError();
    // No part of an updater is left for a later script to move in.
    file = winui::KernelHandle();
    DeleteFileA(path.c_str());
    throw winui::fileWriteError(path, code);
}
