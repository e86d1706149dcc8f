#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace e2e {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// The colour the gradient fixtures carry at (x, y) of a width x height picture: red grows
// to the right, green grows downwards, blue stays, so a flipped or mirrored picture, or
// swapped channels, show at the corners.
Rgb gradientAt(int x, int y, int width, int height);

// A baseline JPEG of the gradient, as a camera would leave it in the pictures folder.
void writeGradientJpeg(const std::filesystem::path& file, int width, int height);

// A bottom-up 24-bit BMP of the gradient, written field by field.
void writeGradientBmp(const std::filesystem::path& file, int width, int height);

std::string readFileBytes(const std::filesystem::path& file);

// The fields of a BMP's file and info headers, read from its bytes.
struct BmpHeader {
    std::string magic;
    std::uint32_t fileSize = 0;
    std::uint32_t pixelOffset = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::int32_t xPixelsPerMetre = 0;
    std::int32_t yPixelsPerMetre = 0;
};

// Throws when the bytes are too short to hold both headers.
BmpHeader readBmpHeader(const std::string& bytes);

// The pixel at (x, y), counted from the top left, of a bottom-up 24-bit BMP.
Rgb bmp24PixelAt(const std::string& bytes, const BmpHeader& header, int x, int y);

}  // namespace e2e
