/*
 * Turns the stored pixels of an uncompressed or bitfields BMP into rows of blue, green and red
 * bytes, counted from the top. The constructor works out the row stride once, and readRow then
 * finds a row by arithmetic alone, so rows can be read in any order and more than once. Pixel data
 * and colour table are read straight from the caller's bytes.
 */
#include "core/picture_rows.h"

#include "core/little_endian.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>

namespace core {
namespace {

// One colour channel under a bitfields mask, brought to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // An absent channel must leave here: with no bit set, top would be 0 and the division below
    // would fail.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t top = std::uint64_t{mask} >> shift;
    // Scales to the full range: 16 under the mask 0x03E0 (top 31) gives 16 * 255 / 31 = 131, and
    // 31 gives 255.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

// The masks an uncompressed 16- and 32-bit BMP implies: 5-5-5 and 8-8-8.
std::array<std::uint32_t, 3> masksOf(const DibLayout& layout) {
    if (layout.compression == BmpCompression::bitfields) return layout.masks;
    if (layout.bitsPerPixel == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
}

}  // namespace

bool dibRowsReadable(const DibLayout& layout) {
    return layout.compression == BmpCompression::rgb || layout.compression == BmpCompression::bitfields;
}

// Stored rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, so the stride is
// 16 bytes, not 15.
DibRows::DibRows(std::span<const std::uint8_t> file, const DibLayout& layout)
    : file_(file),
      layout_(layout),
      stride_((static_cast<std::uint32_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4) {
    assert(dibRowsReadable(layout));
}

std::uint32_t DibRows::width() const { return static_cast<std::uint32_t>(layout_.width); }

std::uint32_t DibRows::height() const { return static_cast<std::uint32_t>(std::abs(layout_.height)); }

// rowFromTop must be below height(), and bgr must hold width() * 3 bytes.
void DibRows::readRow(std::uint32_t rowFromTop, std::span<std::uint8_t> bgr) {
    const bool bottomUp = layout_.height > 0;
    // With a positive height of 10, the top row is stored last, as row 9.
    const std::uint32_t stored = bottomUp ? height() - 1 - rowFromTop : rowFromTop;
    const std::uint8_t* row = file_.data() + layout_.pixelOffset + std::size_t{stored} * stride_;
    const std::uint16_t bits = layout_.bitsPerPixel;
    const std::array<std::uint32_t, 3> masks = masksOf(layout_);
    for (std::uint32_t x = 0; x < width(); ++x) {
        std::uint8_t* out = &bgr[std::size_t{x} * 3];
        if (bits == 24) {
            out[0] = row[x * 3];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3 + 2];
        } else if (bits == 16 || bits == 32) {
            const std::uint32_t pixel = bits == 16 ? u16At(std::span(row, stride_), x * 2)
                                                   : u32At(std::span(row, stride_), x * 4);
            // The masks stand in the order red, green, blue, the reverse of the output.
            out[0] = channel(pixel, masks[2]);
            out[1] = channel(pixel, masks[1]);
            out[2] = channel(pixel, masks[0]);
        } else {
            // 1, 4 or 8 bits: an index into the colour table, most significant bits first.
            const std::uint32_t bitPos = x * bits;
            // At 4 bits, x = 3 gives bitPos 12: byte 1, shifted by 0, so its low half.
            const std::uint32_t index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
            // An index past the table's colours draws black, as the system does.
            if (index >= layout_.colourCount) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const std::uint8_t* entry = file_.data() + layout_.colourTableOffset + index * layout_.colourEntrySize;
            out[0] = entry[0];
            out[1] = entry[1];
            out[2] = entry[2];
        }
    }
}

}  // namespace core
