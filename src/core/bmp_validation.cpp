#include "core/bmp_validation.h"

#include "core/little_endian.h"

#include <algorithm>
#include <optional>

namespace core {
namespace {

constexpr std::uint32_t fileHeaderSize = 14;
constexpr std::uint32_t coreHeaderSize = 12;
constexpr std::uint32_t masksSize = 12;
// Both the file header's sizes and the system's decoder count in 32 bits.
constexpr std::uint64_t maxImageBytes = 0xFFFFFFFFu;

// The header fields that matter, the same for every kind of header.
struct HeaderFields {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
};

bool knownHeaderSize(std::uint32_t size) {
    for (std::uint32_t known : {coreHeaderSize, 40u, 52u, 56u, 108u, 124u})
        if (size == known) return true;
    return false;
}

// The core header's sides are unsigned 16-bit numbers, and it has no compression.
HeaderFields readCoreHeader(std::span<const std::uint8_t> file) {
    return {.width = u16At(file, BmpFieldAt::coreWidth),
            .height = u16At(file, BmpFieldAt::coreHeight),
            .bitsPerPixel = u16At(file, BmpFieldAt::coreBitsPerPixel)};
}

HeaderFields readInfoHeader(std::span<const std::uint8_t> file) {
    return {.width = static_cast<std::int32_t>(u32At(file, BmpFieldAt::width)),
            .height = static_cast<std::int32_t>(u32At(file, BmpFieldAt::height)),
            .bitsPerPixel = u16At(file, BmpFieldAt::bitsPerPixel),
            .compression = u32At(file, BmpFieldAt::compression),
            .imageSize = u32At(file, BmpFieldAt::imageSize),
            .coloursUsed = u32At(file, BmpFieldAt::coloursUsed)};
}

bool drawable(const HeaderFields& header, std::uint32_t headerSize) {
    const std::uint16_t bits = header.bitsPerPixel;
    if (headerSize == coreHeaderSize) return bits == 1 || bits == 4 || bits == 8 || bits == 24;
    switch (static_cast<BmpCompression>(header.compression)) {
    case BmpCompression::rgb:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case BmpCompression::rle8:
        return bits == 8 && header.height > 0;
    case BmpCompression::rle4:
        return bits == 4 && header.height > 0;
    case BmpCompression::bitfields:
        return bits == 16 || bits == 32;
    }
    return false;
}

std::uint64_t strideOf(const HeaderFields& header) {
    return (static_cast<std::uint64_t>(header.width) * header.bitsPerPixel + 31) / 32 * 4;
}

// Only the colours 1, 4 and 8-bit pixels can index are read: a larger count is cut to
// 1 << bits, and the core header always has the full table.
std::uint32_t colourCountOf(const HeaderFields& header, std::uint32_t headerSize) {
    if (header.bitsPerPixel > 8) return 0;
    const std::uint32_t full = 1u << header.bitsPerPixel;
    if (headerSize == coreHeaderSize || header.coloursUsed == 0 || header.coloursUsed > full) return full;
    return header.coloursUsed;
}

std::size_t absoluteRunBytes(std::uint8_t pixels, std::uint16_t bitsPerPixel) {
    const std::size_t bytes = bitsPerPixel == 8 ? pixels : (pixels + 1u) / 2;
    return (bytes + 1) & ~std::size_t{1};  // each run is padded to a 16-bit boundary
}

// The length of an RLE8 or RLE4 stream through its end-of-bitmap marker, walking its
// commands without decoding them; none when a command runs past the data or the data
// ends before the marker.
std::optional<std::uint32_t> rleStreamLength(std::span<const std::uint8_t> data, std::uint16_t bitsPerPixel) {
    std::size_t at = 0;
    while (data.size() - at >= 2) {
        const std::uint8_t count = data[at];
        const std::uint8_t code = data[at + 1];
        at += 2;
        if (count != 0) continue;  // a run of one value
        switch (code) {
        case 0:  // end of line
            break;
        case 1:  // end of bitmap
            return static_cast<std::uint32_t>(at);
        case 2:  // delta: right and up by the next two bytes
            at += 2;
            break;
        default:  // absolute: `code` pixels follow as they are
            at += absoluteRunBytes(code, bitsPerPixel);
            break;
        }
        if (at > data.size()) return std::nullopt;
    }
    return std::nullopt;
}

BmpFault checkPixels(std::span<const std::uint8_t> file, const HeaderFields& header, std::uint64_t rowBytes,
                     DibLayout& layout) {
    const std::uint64_t available = file.size() - layout.pixelOffset;
    if (layout.compression == BmpCompression::rgb || layout.compression == BmpCompression::bitfields) {
        if (rowBytes > available) return BmpFault::pixelsPastEnd;
        layout.pixelBytes = static_cast<std::uint32_t>(rowBytes);
        return BmpFault::none;
    }
    const std::uint64_t dataBytes = header.imageSize != 0 ? header.imageSize : std::min(available, maxImageBytes);
    if (dataBytes > available) return BmpFault::pixelsPastEnd;
    const auto length = rleStreamLength(file.subspan(layout.pixelOffset, dataBytes), header.bitsPerPixel);
    if (!length) return BmpFault::rleStream;
    layout.pixelBytes = *length;
    return BmpFault::none;
}

BmpFault checkLayout(std::span<const std::uint8_t> file, DibLayout& layout) {
    if (file.size() < fileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') return BmpFault::notBmp;
    layout.headerSize = u32At(file, BmpFieldAt::headerSize);
    if (!knownHeaderSize(layout.headerSize) || fileHeaderSize + layout.headerSize > file.size())
        return BmpFault::headerSize;

    const HeaderFields header = layout.headerSize == coreHeaderSize ? readCoreHeader(file) : readInfoHeader(file);
    if (header.width <= 0 || header.height == 0) return BmpFault::size;
    if (!drawable(header, layout.headerSize)) return BmpFault::format;
    const std::uint64_t rows = header.height < 0 ? -header.height : header.height;
    const std::uint64_t stride = strideOf(header);
    if (stride > maxImageBytes / rows) return BmpFault::size;
    layout.width = static_cast<std::int32_t>(header.width);
    layout.height = static_cast<std::int32_t>(header.height);
    layout.bitsPerPixel = header.bitsPerPixel;
    layout.compression = static_cast<BmpCompression>(header.compression);

    // The masks sit right after the first 40 bytes of the header: inside a V2 and later
    // header, after a plain info header.
    std::uint64_t headersEnd = fileHeaderSize + layout.headerSize;
    if (layout.compression == BmpCompression::bitfields) {
        if (layout.headerSize == dibInfoHeaderSize) headersEnd += masksSize;
        if (headersEnd > file.size()) return BmpFault::masksPastEnd;
        for (std::uint32_t i = 0; i < 3; ++i) layout.masks[i] = u32At(file, BmpFieldAt::masks + 4 * i);
    }

    layout.colourTableOffset = static_cast<std::uint32_t>(headersEnd);
    layout.colourCount = colourCountOf(header, layout.headerSize);
    layout.colourEntrySize = layout.headerSize == coreHeaderSize ? 3 : 4;
    if (headersEnd + std::uint64_t{layout.colourCount} * layout.colourEntrySize > file.size())
        return BmpFault::colourTablePastEnd;

    layout.pixelOffset = u32At(file, BmpFieldAt::pixelOffset);
    if (layout.pixelOffset < headersEnd || layout.pixelOffset >= file.size()) return BmpFault::pixelOffset;
    return checkPixels(file, header, stride * rows, layout);
}

}  // namespace

BmpCheck checkBmp(std::span<const std::uint8_t> file) {
    BmpCheck check;
    check.fault = checkLayout(file, check.layout);
    if (!check.accepted()) check.layout = {};
    return check;
}

std::vector<std::uint8_t> encodeDibInfo(const DibLayout& layout, std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> out;
    out.reserve(dibInfoHeaderSize + masksSize + std::size_t{layout.colourCount} * 4);
    putU32(out, dibInfoHeaderSize);
    putU32(out, static_cast<std::uint32_t>(layout.width));
    putU32(out, static_cast<std::uint32_t>(layout.height));
    putU16(out, 1);  // planes
    putU16(out, layout.bitsPerPixel);
    putU32(out, static_cast<std::uint32_t>(layout.compression));
    putU32(out, layout.pixelBytes);
    putU32(out, 0);  // resolution: not needed to draw
    putU32(out, 0);
    putU32(out, layout.colourCount);
    putU32(out, 0);  // every colour is important
    if (layout.compression == BmpCompression::bitfields)
        for (std::uint32_t mask : layout.masks) putU32(out, mask);
    for (std::uint32_t i = 0; i < layout.colourCount; ++i) {
        const std::size_t entry = layout.colourTableOffset + std::size_t{i} * layout.colourEntrySize;
        out.insert(out.end(), file.begin() + entry, file.begin() + entry + 3);  // blue, green, red
        out.push_back(0);
    }
    return out;
}

}  // namespace core
