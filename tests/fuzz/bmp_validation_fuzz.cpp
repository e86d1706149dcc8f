// A BMP file from disk, as the picture preview checks it before the system's decoder sees
// it: every part an accepted file names must lie inside its bytes.
#include "core/bmp_validation.h"

#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using fuzz::require;

// The offset is compared first, so the subtraction can't wrap, and offset + size is never formed,
// as it could overflow. In a file of 100 bytes, offset 54 with size 46 passes and size 47 fails.
bool inside(std::uint64_t offset, std::uint64_t size, std::size_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12 bytes, and
// a height of -2 makes 24. The height is widened before it is negated, so the lowest value has a
// positive counterpart too.
std::uint64_t rowBytes(const core::DibLayout& layout) {
    const std::uint64_t rows = layout.height < 0 ? -std::int64_t{layout.height} : layout.height;
    return (std::uint64_t(layout.width) * layout.bitsPerPixel + 31) / 32 * 4 * rows;
}

void checkAccepted(const core::DibLayout& layout, std::span<const std::uint8_t> file) {
    // Checked before rowBytes, which turns the width into an unsigned number and would make a
    // negative one huge.
    require(layout.width > 0 && layout.height != 0, "an accepted picture has a size");
    require(inside(14, layout.headerSize, file.size()), "the info header lies inside");
    require(inside(layout.colourTableOffset, std::uint64_t{layout.colourCount} * layout.colourEntrySize, file.size()),
            "the colour table lies inside");
    require(layout.bitsPerPixel <= 8 || layout.colourCount == 0, "only indexed pixels have colours");
    // The shift is reached only for 8 bits or fewer; 4 bits allow at most 16 colours.
    require(layout.bitsPerPixel > 8 || layout.colourCount <= 1u << layout.bitsPerPixel,
            "no more colours than the pixels index");
    require(layout.pixelOffset >= layout.colourTableOffset, "the pixels follow the headers");
    require(inside(layout.pixelOffset, layout.pixelBytes, file.size()), "the pixels lie inside");
    // The masks follow the 14-byte file header and 40 bytes of info header, so such a file has at
    // least 66 bytes.
    if (layout.compression == core::BmpCompression::bitfields)
        require(inside(14 + 40, 12, file.size()), "the masks lie inside");
    if (layout.compression == core::BmpCompression::rgb || layout.compression == core::BmpCompression::bitfields)
        require(layout.pixelBytes == rowBytes(layout), "every row of an uncompressed picture is there");
    else
        require(layout.height > 0 && layout.pixelBytes >= 2, "a compressed picture is bottom-up and has its end marker");

    // The header is rebuilt only after the ranges it may read from the file have been checked. Its
    // colours take 4 bytes each whatever colourEntrySize is, so 256 of them add 1024 bytes.
    const std::vector<std::uint8_t> info = core::encodeDibInfo(layout, file);
    const std::size_t extra = layout.compression == core::BmpCompression::bitfields ? 12 : 4 * layout.colourCount;
    require(info.size() == core::dibInfoHeaderSize + extra, "the rebuilt header holds masks or colours only");
}

}  // namespace

// A refused file ends the run without a check: only acceptance promises anything about the layout.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const core::BmpCheck check = core::checkBmp(file);
    if (check.accepted()) checkAccepted(check.layout, file);
    return 0;
}
