#include "core/stdio_stream.h"

#include <cerrno>
#include <system_error>

namespace core {
namespace {

// A plain fseek takes a long, which is 32 bits on Windows: too short for a BMP past 2 GiB.
int seekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

std::optional<std::size_t> StdioSource::read(std::uint8_t* buf, std::size_t len) noexcept {
    const std::size_t count = std::fread(buf, 1, len, file_);
    // Bytes read before an error are still good; the error is told by the next read.
    if (count == 0 && std::ferror(file_)) return std::nullopt;
    return count;
}

void StdioSink::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) {
    if (seekTo(file_, offset) != 0 || std::fwrite(data, 1, len, file_) != len)
        throw std::system_error(errno, std::generic_category(), "cannot write the BMP file");
}

}  // namespace core
