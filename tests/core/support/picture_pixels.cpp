/*
 * Builds a repeatable RGBA pattern and judges whether a 24-bit BMP shows such a picture drawn over
 * a background colour. The expected colours are worked out from the source picture itself, and the
 * comparison stops at the first channel that is off, naming the pixel.
 */
#include "support/picture_pixels.h"

#include <cstdlib>

namespace core_test {

RgbaPicture patternPicture(std::uint32_t width, std::uint32_t height, bool withAlpha, bool grey) {
    static const std::uint8_t colours[8][4] = {
        {200, 30, 40, 255}, {10, 220, 90, 0}, {250, 250, 5, 128}, {0, 0, 0, 255},
        {90, 60, 255, 64},  {255, 255, 255, 255}, {128, 7, 200, 200}, {33, 66, 99, 255},
    };
    RgbaPicture picture{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // One step right moves 3 colours on and one step down 5, so (0,0), (1,1) and (2,2)
            // share a colour and eight pixels in a row show all eight.
            const std::uint8_t* c = colours[(x * 3 + y * 5) % 8];
            const std::uint8_t level = static_cast<std::uint8_t>((c[0] + c[1] + c[2]) / 3);
            for (int i = 0; i < 3; ++i) picture.rgba.push_back(grey ? level : c[i]);
            picture.rgba.push_back(withAlpha ? c[3] : 255);
        }
    return picture;
}

core::BmpColour bmpPixel(const BmpFile& bmp, std::uint32_t x, std::uint32_t y) {
    const auto row = bmp.row(y);
    // BMP stores blue first, then green and red.
    return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
}

testing::AssertionResult showsOver(const BmpFile& bmp, const RgbaPicture& picture, core::BmpColour background) {
    // Checked first, since bmpPixel assumes three bytes a pixel and the loops run over the
    // picture's size.
    if (bmp.bitsPerPixel != 24 || bmp.width != std::int32_t(picture.width) || bmp.height != std::int32_t(picture.height))
        return testing::AssertionFailure() << "a " << bmp.width << "x" << bmp.height << " BMP of " << bmp.bitsPerPixel
                                           << " bits a pixel";
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            const core::BmpColour shown = bmpPixel(bmp, x, y);
            const std::uint8_t got[3] = {shown.red, shown.green, shown.blue};
            const std::uint8_t back[3] = {background.red, background.green, background.blue};
            for (int i = 0; i < 3; ++i) {
                // Level 250 at alpha 128 over black gives 125.49, so 125 and 126 both pass.
                const double expected = (p[i] * p[3] + back[i] * (255.0 - p[3])) / 255.0;
                if (std::abs(got[i] - expected) > 1.0)
                    return testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << i << ": "
                                                       << int(got[i]) << ", expected about " << expected;
            }
        }
    return testing::AssertionSuccess();
}

}  // namespace core_test
