#include "core/picture_twin_size.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <gif_lib.h>
#include <spng.h>
#include <webp/decode.h>

#include "core/bmp_format.h"
#include "core/picture_decoding.h"

namespace core {

namespace {

// The file's first `wanted` bytes, or fewer where it ends sooner; a failed read throws as
// the format's decoder would report it.
template <std::size_t N>
std::size_t readStart(ByteSource& source, std::array<std::uint8_t, N>& bytes, const char* format, int readFailed) {
    std::size_t got = 0;
    while (got < N) {
        const std::optional<std::size_t> n = source.read(bytes.data() + got, N - got);
        if (!n) throw PictureError(format, readFailed);
        if (*n == 0) break;
        got += *n;
    }
    return got;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint64_t bgrTwinSize(std::uint32_t width, std::uint32_t height) { return planBmp(width, height, 24, 0).fileSize; }

}  // namespace

std::uint64_t pngTwinSize(ByteSource& source) {
    // The signature, then the IHDR chunk's length and type, then width and height.
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<std::uint8_t, 24> start{};
    if (readStart(source, start, "PNG", SPNG_IO_ERROR) < start.size()) throw PictureError("PNG", SPNG_IO_ERROR);
    if (std::memcmp(start.data(), signature, sizeof signature) != 0) throw PictureError("PNG", SPNG_ESIGNATURE);
    if (std::memcmp(start.data() + 12, "IHDR", 4) != 0) throw PictureError("PNG", SPNG_ENOIHDR);
    return bgrTwinSize(bigEndian32(start.data() + 16), bigEndian32(start.data() + 20));
}

std::uint64_t webpTwinSize(ByteSource& source) {
    // Every kind of WebP names its canvas within its first 30 bytes (VP8, VP8L, VP8X).
    std::array<std::uint8_t, 64> start{};
    const std::size_t got = readStart(source, start, "WebP", VP8_STATUS_NOT_ENOUGH_DATA);
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(start.data(), got, &width, &height)) throw PictureError("WebP", VP8_STATUS_BITSTREAM_ERROR);
    return bgrTwinSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

std::uint64_t gifTwinSize(ByteSource& source) {
    // "GIF87a" or "GIF89a", then the logical screen's width and height, little-endian.
    std::array<std::uint8_t, 10> start{};
    if (readStart(source, start, "GIF", D_GIF_ERR_READ_FAILED) < start.size())
        throw PictureError("GIF", D_GIF_ERR_READ_FAILED);
    if (std::memcmp(start.data(), "GIF", 3) != 0) throw PictureError("GIF", D_GIF_ERR_NOT_GIF_FILE);
    return bgrTwinSize(start[6] | start[7] << 8, start[8] | start[9] << 8);
}

}  // namespace core
