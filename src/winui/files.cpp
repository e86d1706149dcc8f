/*
 * Reads, writes and replaces whole files, and finds the path of the running executable. Both ways
 * of writing go through writtenFile(), which hands back the open handle: writeFileBytes() just
 * drops it, which closes the file, while replaceFileDurably() flushes it before the rename.
 */
#include "winui/files.h"

#include "winui/error.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <windows.h>

#include <cstdint>

namespace winui {

// A folder of that name does not count as a file, nor does a path whose attributes cannot be read.
bool fileExists(const std::string& ansiPath) {
    DWORD attributes = GetFileAttributesA(ansiPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readFileBytes(const std::string& ansiPath) {
    // Sharing writes lets the file be read while another program holds it open for writing.
    KernelHandle file(CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw fileOpenError(ansiPath, GetLastError());
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) throw fileReadError(ansiPath, GetLastError());
        // Success with no bytes marks the end of the file, so an empty file gives an empty string.
        if (read == 0) return bytes;
        bytes.append(buffer, read);
    }
}

namespace {

// The file made anew with exactly these bytes, still open; raises the framework's errors.
KernelHandle writtenFile(const std::string& ansiPath, const std::string& bytes) {
    KernelHandle file(
        CreateFileA(ansiPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw fileCreateError(ansiPath, GetLastError());
    writeWhole(file.get(), bytes.data(), bytes.size(), ansiPath);
    return file;
}

}  // namespace

void writeWhole(HANDLE file, const void* data, std::size_t len, const std::string& ansiPath) {
    const auto* next = static_cast<const std::uint8_t*>(data);
    while (len > 0) {
        // WriteFile takes a DWORD count: 2.5 GiB goes out as 1, 1 and 0.5 GiB when each call takes
        // all it is given.
        const DWORD chunk = len > 0x40000000 ? 0x40000000 : static_cast<DWORD>(len);
        DWORD written = 0;
        if (!WriteFile(file, next, chunk, &written, nullptr)) throw fileWriteError(ansiPath, GetLastError());
        // Success with nothing taken gives no reason to repeat, nor any error code to tell.
        if (written == 0) throw fileWriteError(ansiPath, ERROR_WRITE_FAULT);
        next += written;
        len -= written;
    }
}

void writeFileBytes(const std::string& ansiPath, const std::string& bytes) { writtenFile(ansiPath, bytes); }

void replaceFileDurably(const std::string& ansiPath, const std::string& bytes, const std::string& scratchPath) {
    try {
        KernelHandle file = writtenFile(scratchPath, bytes);
        if (!FlushFileBuffers(file.get())) throw fileWriteError(scratchPath, GetLastError());
    } catch (const Error&) {
        // Unwinding has already closed the handle, which shares nothing and would otherwise block
        // the deletion.
        DeleteFileA(scratchPath.c_str());
        throw;
    }
    // No copy allowed: only a rename on one volume replaces the file in one step.
    if (!MoveFileExA(scratchPath.c_str(), ansiPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved first, because DeleteFileA may overwrite the last error.
        const DWORD error = GetLastError();
        DeleteFileA(scratchPath.c_str());
        throw fileWriteError(ansiPath, error);
    }
}

std::string programPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit returns the full buffer size: 300 characters in a buffer of 260
        // give 260, so it grows to 520 and the next call returns 300. A failed call returns 0 and
        // so gives an empty path.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string programFolder() {
    std::string path = programPath();
    return path.substr(0, findLastAnsiChar(path, '\\') + 1);
}

}  // namespace winui
