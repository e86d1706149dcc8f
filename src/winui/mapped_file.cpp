/*
 * Opens a file, maps it whole and exposes the view as a span, which is valid only as long as the
 * object lives.
 */
#include "winui/mapped_file.h"

#include "winui/error.h"

namespace winui {

MappedFile::MappedFile(const std::string& ansiPath)
    : file_(CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!file_) throw fileOpenError(ansiPath, GetLastError());
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size)) throw fileReadError(ansiPath, GetLastError());
    // The system cannot map an empty file, so it is refused here with the matching error code. The
    // second test keeps the size within size_t, which matters in a 32-bit program.
    if (size.QuadPart == 0 || static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX)
        throw fileReadError(ansiPath, ERROR_FILE_INVALID);
    mapping_.reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) throw fileReadError(ansiPath, GetLastError());
    // Mapping the view comes last because the destructor does not run when the constructor throws,
    // and no step after it can fail.
    const void* view = MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view) throw fileReadError(ansiPath, GetLastError());
    bytes_ = std::span(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
}

MappedFile::~MappedFile() { UnmapViewOfFile(bytes_.data()); }

}  // namespace winui
