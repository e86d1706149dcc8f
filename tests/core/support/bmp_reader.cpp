/*
 * Parses a BMP from raw bytes for the tests: it checks the signature and header size, copies the
 * fields, then cuts out the colour table and pixel rows by the declared offset.
 */
#include "support/bmp_reader.h"

#include <stdexcept>

namespace core_test {
namespace {

std::uint32_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Low byte first, so 0x36 0x00 reads as 54; at() throws beyond the end.
    return bytes.at(at) | bytes.at(at + 1) << 8;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return u16At(bytes, at) | u16At(bytes, at + 2) << 16;
}

}  // namespace

BmpFile readBmp(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || u32At(bytes, 14) != 40)
        throw std::invalid_argument("not a BMP with a BITMAPINFOHEADER");
    BmpFile bmp;
    bmp.fileSize = u32At(bytes, 2);
    bmp.pixelOffset = u32At(bytes, 10);
    bmp.width = static_cast<std::int32_t>(u32At(bytes, 18));
    bmp.height = static_cast<std::int32_t>(u32At(bytes, 22));
    bmp.planes = static_cast<std::uint16_t>(u16At(bytes, 26));
    bmp.bitsPerPixel = static_cast<std::uint16_t>(u16At(bytes, 28));
    bmp.compression = u32At(bytes, 30);
    bmp.imageSize = u32At(bytes, 34);
    bmp.coloursUsed = u32At(bytes, 46);
    // A negative height becomes a huge row count, 4294967295 for -1, and if rows have any bytes
    // the length check below refuses it.
    const std::size_t pixelBytes = std::size_t{bmp.stride()} * std::uint32_t(bmp.height);
    if (bmp.pixelOffset < 54 || bytes.size() < bmp.pixelOffset + pixelBytes)
        throw std::invalid_argument("BMP shorter than its rows");
    bmp.colourTable.assign(bytes.begin() + 54, bytes.begin() + bmp.pixelOffset);
    bmp.pixels.assign(bytes.begin() + bmp.pixelOffset, bytes.begin() + bmp.pixelOffset + pixelBytes);
    return bmp;
}

}  // namespace core_test
