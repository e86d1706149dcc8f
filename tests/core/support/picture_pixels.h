#pragma once
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/bmp_format.h"
#include "support/bmp_reader.h"

namespace core_test {

// A small RGBA test picture and what its BMP should show: each pixel drawn over the
// background colour, within one step of rounding.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // top-down

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

// Eight colours in a diagonal pattern; with `withAlpha` some of them are clear, half or
// nearly opaque, without it all are opaque. `grey` makes every colour a grey level.
RgbaPicture patternPicture(std::uint32_t width, std::uint32_t height, bool withAlpha, bool grey = false);

testing::AssertionResult showsOver(const BmpFile& bmp, const RgbaPicture& picture, core::BmpColour background);

// The pixel of a 24-bit BMP row, as the colour it shows.
core::BmpColour bmpPixel(const BmpFile& bmp, std::uint32_t x, std::uint32_t y);

}  // namespace core_test
