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

TEST(RotationGenerator, DrawsStayInRangeForLargeCounts) {
    core::RotationGenerator generator;
    for (int i = 0; i < 10000; ++i) EXPECT_LT(generator.draw(0xFFFFFFFFu), 0xFFFFFFFFu);
}

}  // namespace
