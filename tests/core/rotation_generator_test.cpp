#include "core/rotation_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RotationGenerator, TenImagesDrawTheFixedSequence) {
    core::RotationGenerator generator;
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 8; ++i) draws.push_back(generator.draw(10));
    EXPECT_EQ(draws, (std::vector<std::uint32_t>{0, 0, 8, 2, 2, 6, 3, 1}));
}

TEST(RotationGenerator, FirstTwoDrawsAreZeroForSmallRanges) {
    for (std::uint32_t n = 1; n <= 31; ++n) {
        core::RotationGenerator generator;
        EXPECT_EQ(generator.draw(n), 0u) << n;
        EXPECT_EQ(generator.draw(n), 0u) << n;
    }
}

TEST(RotationGenerator, EmptyRangeDrawsZeroAndStillAdvances) {
    core::RotationGenerator withEmpty;
    core::RotationGenerator plain;
    EXPECT_EQ(withEmpty.draw(0), 0u);
    plain.draw(10);
    for (int i = 0; i < 20; ++i) {
        std::uint32_t a = withEmpty.draw(0);
        std::uint32_t b = plain.draw(0);
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(withEmpty.draw(1000), plain.draw(1000));
}

// Counts near 2^32 need the whole 64-bit product: the state after the second step is
// 134775814, so floor(n * 134775814 / 2^32) is 134775813 for n = 2^32 - 1 and 67387907 for
// n = 2^31. A product cut to 32 bits, or a draw taken as state modulo n, gives other values.
TEST(RotationGenerator, LargeCountsUseTheWholeProduct) {
    struct Case {
        std::uint32_t n;
        std::uint32_t secondDraw;
    };
    for (const Case& c : {Case{0xFFFFFFFFu, 134775813u}, Case{0x80000000u, 67387907u}, Case{3u, 0u}}) {
        core::RotationGenerator generator;
        EXPECT_EQ(generator.draw(c.n), 0u) << c.n;
        EXPECT_EQ(generator.draw(c.n), c.secondDraw) << c.n;
    }
}

}  // namespace
