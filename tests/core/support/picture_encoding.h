#pragma once
#include <cstdint>
#include <vector>

#include "core/bmp_format.h"

namespace core_test {

// Small PNG, WebP and GIF files made by the libraries' own encoders (libspng, libwebp and
// giflib, as Debian ships them), for the conversions' tests and seeds.

struct PngPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colourType = 2;  // SPNG_COLOR_TYPE_*
    std::uint8_t bitDepth = 8;
    bool interlaced = false;
    // Packed rows in the PNG's own sample layout (16-bit samples in the machine's order).
    std::vector<std::uint8_t> rows;
    std::vector<core::BmpColour> palette;
    // A tRNS chunk: one alpha per palette entry for a palette PNG.
    std::vector<std::uint8_t> paletteAlpha;
};
std::vector<std::uint8_t> encodePng(const PngPicture& picture);

// RGBA pixels, top-down; an encoder keeps the alpha channel only where some pixel is not
// opaque.
std::vector<std::uint8_t> encodeWebp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                                     bool lossless);

struct GifPicture {
    std::uint16_t screenWidth = 0;
    std::uint16_t screenHeight = 0;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool interlaced = false;
    std::vector<core::BmpColour> colours;  // the global table: 2, 4, 8... entries
    int transparentIndex = -1;
    std::vector<std::uint8_t> indexes;  // width * height, top-down
    // A second frame after the first, all of colour 0, which the conversion must not draw.
    bool secondFrame = false;
};
std::vector<std::uint8_t> encodeGif(const GifPicture& picture);

}  // namespace core_test
