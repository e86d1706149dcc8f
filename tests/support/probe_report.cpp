/*
 * Tries an open of its own before the read, so that a report missing or still held gives nothing.
 */
#include "probe_report.h"

#include <windows.h>

#include "winui/files.h"
#include "winui/handles.h"

std::optional<std::string> probeReport(const std::string& folder) {
    const std::string path = folder + "started.txt";
    {
        winui::KernelHandle probe(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe) {
            const DWORD error = GetLastError();
            // Other errors, a missing folder (ERROR_PATH_NOT_FOUND) among them, do not count as
            // "not yet" and go on to the read.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_SHARING_VIOLATION) return std::nullopt;
        }
    }
    return winui::readFileBytes(path);
}
