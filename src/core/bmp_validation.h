#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace core {

// Why a BMP file is refused. A refused file is never handed to the system's decoder, which
// trusts the headers and would read past the end of the bytes it was given.
enum class BmpFault {
    none,
    notBmp,              // shorter than a file header, or no "BM"
    headerSize,          // an info header of a size Windows does not define, or cut off
    size,                // zero or negative width, zero height, or a picture past 32-bit sizes
    format,              // a bit depth, compression or row order the system does not draw
    masksPastEnd,        // the colour masks after a 40-byte header are cut off
    colourTablePastEnd,  // the colours the pixels index are cut off
    pixelOffset,         // the pixels start inside the headers or past the end of the file
    pixelsPastEnd,       // the rows, or the compressed data, are cut off
    rleStream,           // a compressed stream runs off its data or never ends
};

enum class BmpCompression : std::uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3 };

// A BMP whose parts all lie inside the file's bytes. Offsets count from the file's start.
struct DibLayout {
    std::uint32_t headerSize = 0;  // 12 for the OS/2 core header, else 40, 52, 56, 108 or 124
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored from the top down
    std::uint16_t bitsPerPixel = 0;
    BmpCompression compression = BmpCompression::rgb;
    std::array<std::uint32_t, 3> masks{};  // red, green, blue; bitfields only
    std::uint32_t colourTableOffset = 0;
    std::uint32_t colourCount = 0;      // 1, 4 and 8 bits per pixel only
    std::uint32_t colourEntrySize = 4;  // 3 after a core header (RGBTRIPLE)
    std::uint32_t pixelOffset = 0;
    // The rows, stride times the height; or a compressed stream through its end-of-bitmap
    // marker.
    std::uint32_t pixelBytes = 0;
};

struct BmpCheck {
    BmpFault fault = BmpFault::none;
    DibLayout layout;  // filled only when the file is accepted

    bool accepted() const { return fault == BmpFault::none; }
};

// Accepts what Windows draws: core, info, V2, V3, V4 and V5 headers; 1, 4, 8, 16, 24 and
// 32 bits per pixel uncompressed (1, 4, 8 and 24 after a core header), bottom-up or
// top-down; RLE8 at 8 and RLE4 at 4 bits, bottom-up only; bitfields at 16 and 32 bits. A colour count above what the depth can
// index is cut to it, as the system does. A compressed stream must reach its end-of-bitmap
// marker inside its data.
BmpCheck checkBmp(std::span<const std::uint8_t> file);

inline constexpr std::uint32_t dibInfoHeaderSize = 40;

// Where the fields the check reads sit, counted from the file's start: the 14-byte file
// header, then the info header or the 12-byte core header. The Windows build holds them
// against the system's own header records.
struct BmpFieldAt {
    static constexpr std::size_t pixelOffset = 10;
    static constexpr std::size_t headerSize = 14;
    static constexpr std::size_t coreWidth = 18;
    static constexpr std::size_t coreHeight = 20;
    static constexpr std::size_t coreBitsPerPixel = 24;
    static constexpr std::size_t width = 18;
    static constexpr std::size_t height = 22;
    static constexpr std::size_t bitsPerPixel = 28;
    static constexpr std::size_t compression = 30;
    static constexpr std::size_t imageSize = 34;
    static constexpr std::size_t coloursUsed = 46;
    static constexpr std::size_t masks = 54;  // right after a plain info header, or inside a V2 and later one
};

// What the system's decoder reads beside the pixels: a 40-byte BITMAPINFOHEADER, then the
// three masks (bitfields) or the colour table as 4-byte entries. Rebuilt from the checked
// layout whatever header the file has, so the decoder never follows anything else the
// file's header names (a V5 header's embedded colour profile, for one). The layout is the
// one checkBmp accepted for these same bytes.
std::vector<std::uint8_t> encodeDibInfo(const DibLayout& layout, std::span<const std::uint8_t> file);

}  // namespace core
