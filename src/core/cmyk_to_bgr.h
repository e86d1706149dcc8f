#pragma once
#include <cstddef>
#include <cstdint>

namespace core {

// How the ink amounts of a four-component JPEG are stored. Photoshop and other Adobe
// writers (recognisable by their Adobe marker) store them inverted, 255 meaning no ink;
// other writers store plain amounts, 0 meaning no ink.
enum class CmykStorage { AdobeInverted, Plain };

// Turns `pixels` CMYK pixels (4 bytes each) into BMP-ordered BGR (3 bytes each) with the
// simple ink model R = (1 - C)(1 - K), rounded to the nearest level. `bgr` may not overlap `cmyk`.
void cmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t pixels, CmykStorage storage);

}  // namespace core
