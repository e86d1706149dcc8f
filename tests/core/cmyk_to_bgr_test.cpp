/*
 * Checks the conversion of rows of four-channel CMYK pixels to three-byte BGR, for both ways a
 * file may store the ink amounts. Each test hands its table to expectRowConversion, which joins
 * the cases into one row, converts it with a single call and compares the whole output. Both
 * tables expect products rounded to the nearest whole number.
 */
#include "core/cmyk_to_bgr.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using core::CmykStorage;

struct InkCase {
    std::array<std::uint8_t, 4> stored;  // C, M, Y, K as found in the file
    std::array<std::uint8_t, 3> bgr;
};

// Converts all cases as one row, so each pixel also has to land at its own place.
void expectRowConversion(CmykStorage storage, const std::vector<InkCase>& cases) {
    std::vector<std::uint8_t> cmyk;
    std::vector<std::uint8_t> expected;
    for (const InkCase& c : cases) {
        cmyk.insert(cmyk.end(), c.stored.begin(), c.stored.end());
        expected.insert(expected.end(), c.bgr.begin(), c.bgr.end());
    }
    // The converter writes through a bare pointer, so the buffer must already have 3 bytes for
    // each pixel.
    std::vector<std::uint8_t> bgr(expected.size());
    // The length is given in pixels, not bytes.
    core::cmykRowToBgr(cmyk.data(), bgr.data(), cases.size(), storage);
    EXPECT_EQ(bgr, expected);
}

// Each colour is (255 - ink) * (255 - K) / 255. For 128, 0, 64, 128, blue comes from yellow: 191 *
// 127 / 255 = 95.1, stored as 95.
TEST(CmykToBgr, PlainInkAmountsTakeAwayLight) {
    expectRowConversion(CmykStorage::Plain, {
                                                {{0, 0, 0, 0}, {255, 255, 255}},
                                                {{0, 0, 0, 255}, {0, 0, 0}},
                                                {{255, 255, 255, 0}, {0, 0, 0}},
                                                {{0, 255, 255, 0}, {0, 0, 255}},     // red
                                                {{255, 0, 255, 0}, {0, 255, 0}},     // green
                                                {{128, 0, 64, 128}, {95, 127, 63}},  // 127*127/255 = 63.25
                                                {{55, 55, 55, 55}, {157, 157, 157}},  // 200*200/255 = 156.9
                                            });
}

// The stored values are multiplied as they are: 200 * 128 / 255 = 100.4 gives red 100. Four times
// 200 must give the same 157 as four times 55 in the plain form.
TEST(CmykToBgr, AdobeInvertedAmountsAreTheLightLetThrough) {
    expectRowConversion(CmykStorage::AdobeInverted, {
                                                        {{255, 255, 255, 255}, {255, 255, 255}},
                                                        {{255, 255, 255, 0}, {0, 0, 0}},
                                                        {{0, 0, 0, 255}, {0, 0, 0}},
                                                        {{255, 0, 0, 255}, {0, 0, 255}},  // red
                                                        {{200, 100, 50, 128}, {25, 50, 100}},
                                                        {{200, 200, 200, 200}, {157, 157, 157}},
                                                    });
}

}  // namespace
