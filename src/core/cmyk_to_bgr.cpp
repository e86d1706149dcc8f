#include "core/cmyk_to_bgr.h"

namespace core {
namespace {

// a * b / 255, rounded to the nearest integer (never a tie, as 255 is odd).
std::uint8_t scaleBy(unsigned a, unsigned b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Per component, `remaining` is the share of light the ink lets through: 255 - amount.
template <bool inverted>
void convertRow(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, bgr += 3) {
        const auto remaining = [](std::uint8_t stored) -> unsigned { return inverted ? stored : 255u - stored; };
        const unsigned black = remaining(cmyk[3]);
        bgr[0] = scaleBy(remaining(cmyk[2]), black);
        bgr[1] = scaleBy(remaining(cmyk[1]), black);
        bgr[2] = scaleBy(remaining(cmyk[0]), black);
    }
}

}  // namespace

void cmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t pixels, CmykStorage storage) {
    if (storage == CmykStorage::AdobeInverted)
        convertRow<true>(cmyk, bgr, pixels);
    else
        convertRow<false>(cmyk, bgr, pixels);
}

}  // namespace core
