#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace core {

// What the whole-picture buffers of one PNG, WebP or GIF conversion may hold, in bytes:
// the JPEG decoder's limit (jpegDecoderMemoryLimit), for the same reasons. A header that
// claims a picture needing more is refused before anything sized by the picture is
// allocated, with the decoder's own out-of-memory code.
inline constexpr std::uint64_t pictureMemoryLimit = 512ull * 1024 * 1024;

// A PNG, WebP or GIF its decoder refused: `format` names the format ("PNG", "WebP", "GIF")
// and `code` is the decoder's own error code (libspng's spng_errno, libwebp's
// VP8StatusCode, giflib's D_GIF_ERR_*), so that what() reads like the JPEG path's
// "JPEG error #<code>": "PNG error #<code>".
struct PictureError : std::runtime_error {
    PictureError(const std::string& format, int errorCode)
        : std::runtime_error(format + " error #" + std::to_string(errorCode)), code(errorCode) {}
    int code;
};

}  // namespace core
