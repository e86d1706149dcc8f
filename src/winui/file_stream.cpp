/*
 * Reads a file in sequence, and writes one through a temporary file that is renamed into place.
 * The sink's constructor opens the temporary file and writeAt() fills it at the given offsets.
 * commit() must come last, since it closes the handle that writeAt() needs.
 */
#include "winui/file_stream.h"

#include "winui/error.h"
#include "winui/files.h"
#include "winui/text.h"

namespace winui {

FileSource::FileSource(const std::string& ansiPath)
    : file_(CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
    if (!file_) throw fileOpenError(ansiPath, GetLastError());
}

std::optional<std::size_t> FileSource::read(std::uint8_t* buf, std::size_t len) noexcept {
    DWORD read = 0;
    // ReadFile counts in a DWORD, so one call asks for 1 GiB at most; a longer request gets a
    // short read, not an error.
    DWORD want = len > 0x40000000 ? 0x40000000 : static_cast<DWORD>(len);
    if (!ReadFile(file_.get(), buf, want, &read, nullptr)) {
        readError_ = GetLastError();
        return std::nullopt;
    }
    return read;
}

// A temporary file left by a program that was ended mid-write bears the same name, and is
// replaced by the next write of the same file.
FileSink::FileSink(const std::string& ansiPath)
    : path_(ansiPath),
      temporaryPath_(ansiPath + "~"),
      file_(CreateFileA(temporaryPath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {
    if (!file_) throw fileCreateError(ansiPath, GetLastError());
}

FileSink::~FileSink() {
    // The handle was opened without sharing, so the file cannot be deleted until it is closed.
    file_.reset();
    if (!committed_) DeleteFileA(temporaryPath_.c_str());
}

void FileSink::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) throw fileWriteError(path_, GetLastError());
    writeWhole(file_.get(), data, len, path_);
}

void FileSink::commit() {
    // The open handle would block the rename. If the move fails, committed_ stays false and the
    // destructor deletes the temporary file.
    file_.reset();
    if (!MoveFileExA(temporaryPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw fileCreateError(path_, GetLastError());
    committed_ = true;
}

}  // namespace winui
