#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace core_test {

// The fields of a BMP file a test looks at, read independently of the writer.
struct BmpFile {
    std::uint32_t fileSize = 0;
    std::uint32_t pixelOffset = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint8_t> colourTable;  // B, G, R, 0 per entry: pixelOffset - 54 bytes
    std::vector<std::uint8_t> pixels;       // bottom-up padded rows: stride() * height bytes

    std::uint32_t stride() const { return (std::uint32_t(width) * bitsPerPixel + 31) / 32 * 4; }
    std::span<const std::uint8_t> row(std::uint32_t rowFromTop) const {
        return std::span(pixels).subspan(std::size_t{std::uint32_t(height) - 1 - rowFromTop} * stride(), stride());
    }
};

// Throws when the bytes are not a BMP with a 40-byte info header, or are too short.
BmpFile readBmp(const std::vector<std::uint8_t>& bytes);

}  // namespace core_test
