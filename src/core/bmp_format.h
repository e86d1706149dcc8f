#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace core {

// Raised before anything is written when a picture cannot be held in a BMP: a BMP records
// its file size in 32 bits and its width and height as signed 32-bit numbers.
struct BmpTooLargeError : std::runtime_error {
    BmpTooLargeError(std::uint64_t width, std::uint64_t height);
};

struct BmpColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Where everything sits in an uncompressed bottom-up BMP: the 14-byte file header, the
// 40-byte BITMAPINFOHEADER, the colour table (8 bits per pixel only), then the rows from
// the bottom of the picture up, each padded with zeros to a multiple of 4 bytes.
struct BmpLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t paletteEntries = 0;
    std::uint32_t stride = 0;       // bytes per row, padding included
    std::uint32_t pixelOffset = 0;  // where the first (bottom) row starts
    std::uint32_t fileSize = 0;

    // Offset of a row counted from the top of the picture.
    std::uint64_t rowOffset(std::uint32_t rowFromTop) const {
        return pixelOffset + std::uint64_t{height - 1 - rowFromTop} * stride;
    }
};

inline constexpr std::uint32_t bmpHeadersSize = 14 + 40;

// Throws BmpTooLargeError when the file would pass 0xFFFFFFFF bytes or a side passes
// INT32_MAX. bitsPerPixel is 8 or 24; paletteEntries belongs to 8 bits per pixel only.
BmpLayout planBmp(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel,
                  std::uint32_t paletteEntries);

// Both headers and the colour table: layout.pixelOffset bytes, everything before the rows.
// The palette holds layout.paletteEntries colours. The resolution fields are 0 (unspecified),
// and every palette entry counts as important.
std::vector<std::uint8_t> encodeBmpHeaders(const BmpLayout& layout, std::span<const BmpColour> palette);

}  // namespace core
