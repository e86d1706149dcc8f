/*
 * Plans an uncompressed BMP and encodes all that precedes its rows. planBmp does the size
 * arithmetic in 64 bits and throws before any of it is narrowed, so the header code can use the
 * 32-bit fields as they are. encodeBmpHeaders then appends file header, info header and palette in
 * file order, and relies on a layout that planBmp made.
 */
#include "core/bmp_format.h"

#include "core/little_endian.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <string>

namespace core {
namespace {

constexpr std::uint64_t maxBmpFileSize = 0xFFFFFFFFu;
constexpr std::uint64_t maxBmpSide = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t biRgb = 0;

std::string tooLargeText(std::uint64_t width, std::uint64_t height) {
    return "The picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large to be saved as a BMP file";
}

void putFileHeader(std::vector<std::uint8_t>& out, const BmpLayout& layout) {
    out.push_back('B');
    out.push_back('M');
    putU32(out, layout.fileSize);
    putU32(out, 0);  // two reserved words
    putU32(out, layout.pixelOffset);
}

// The fields are written in the order the format fixes and add up to the 40 bytes stated first.
void putInfoHeader(std::vector<std::uint8_t>& out, const BmpLayout& layout) {
    putU32(out, 40);
    putU32(out, layout.width);
    putU32(out, layout.height);  // positive: rows are stored bottom-up
    putU16(out, 1);              // planes
    putU16(out, layout.bitsPerPixel);
    putU32(out, biRgb);
    // Cannot overflow for a planned layout, as the product is less than the checked file size.
    putU32(out, layout.stride * layout.height);
    // Resolution is left unspecified (0): a wallpaper is shown pixel for pixel, and the
    // density a JPEG carries is often absent or only an aspect ratio.
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, layout.paletteEntries);
    putU32(out, 0);  // every palette entry is important
}

}  // namespace

BmpTooLargeError::BmpTooLargeError(std::uint64_t width, std::uint64_t height)
    : std::runtime_error(tooLargeText(width, height)) {}

BmpLayout planBmp(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel,
                  std::uint32_t paletteEntries) {
    // Checked in debug builds only; with NDEBUG the caller alone answers for the depth.
    assert(bitsPerPixel == 8 || bitsPerPixel == 24);
    // Bounding the sides first also keeps stride * height below within 64 bits.
    if (width > maxBmpSide || height > maxBmpSide) throw BmpTooLargeError(width, height);
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 151 /
    // 32 * 4 gives 16 bytes, one of them padding.
    const std::uint64_t stride = (std::uint64_t{width} * bitsPerPixel + 31) / 32 * 4;
    // With 256 palette entries the rows start at 54 + 1024 = 1078.
    const std::uint64_t pixelOffset = bmpHeadersSize + std::uint64_t{paletteEntries} * 4;
    const std::uint64_t fileSize = pixelOffset + stride * height;
    if (fileSize > maxBmpFileSize) throw BmpTooLargeError(width, height);

    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bitsPerPixel;
    layout.paletteEntries = paletteEntries;
    // The file size bounds the offset, and the stride too unless the height is 0.
    layout.stride = static_cast<std::uint32_t>(stride);
    layout.pixelOffset = static_cast<std::uint32_t>(pixelOffset);
    layout.fileSize = static_cast<std::uint32_t>(fileSize);
    return layout;
}

std::vector<std::uint8_t> encodeBmpHeaders(const BmpLayout& layout, std::span<const BmpColour> palette) {
    assert(palette.size() == layout.paletteEntries);
    std::vector<std::uint8_t> out;
    out.reserve(layout.pixelOffset);
    putFileHeader(out, layout);
    putInfoHeader(out, layout);
    // Entries are stored blue first, with a zero fourth byte, which makes the 4 bytes per entry
    // that pixelOffset counts on.
    for (const BmpColour& colour : palette) {
        out.push_back(colour.blue);
        out.push_back(colour.green);
        out.push_back(colour.red);
        out.push_back(0);
    }
    return out;
}

}  // namespace core
