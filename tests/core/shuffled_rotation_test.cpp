/*
 * Checks the order in which ShuffledRotation hands out picture indexes: whole rounds without
 * repeats, also across the seam between rounds, and a fresh round when the list changes. draws()
 * collects a run of indexes from one rotation, and isRoundOf() tells whether a run holds each
 * index once. Seeds are fixed, so the results repeat.
 */
#include "core/shuffled_rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <vector>

namespace {

// Takes the rotation by reference, so a later call goes on where the last one stopped.
std::vector<std::uint32_t> draws(core::ShuffledRotation& rotation, std::uint32_t n, std::uint32_t count) {
    std::vector<std::uint32_t> drawn;
    for (std::uint32_t i = 0; i < count; ++i) drawn.push_back(rotation.draw(n));
    return drawn;
}

// Takes a copy because it sorts: a round of 3 such as 2, 0, 1 must become 0, 1, 2, which fails on
// a missing, doubled or too large index.
testing::AssertionResult isRoundOf(std::vector<std::uint32_t> round, std::uint32_t n) {
    std::vector<std::uint32_t> all(n);
    std::iota(all.begin(), all.end(), 0u);
    std::sort(round.begin(), round.end());
    if (round == all) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not every one of " << n << " pictures once";
}

TEST(ShuffledRotation, EveryRoundShowsEachPictureOnceAndNeverTheSameTwiceInARow) {
    for (std::uint32_t n : {1u, 2u, 3u, 10u, 97u}) {
        core::ShuffledRotation rotation(42);
        std::vector<std::uint32_t> rounds[4];
        for (auto& round : rounds) {
            round = draws(rotation, n, n);
            EXPECT_TRUE(isRoundOf(round, n)) << "n = " << n;
        }
        // A single picture has to follow itself, so n = 1 is left out.
        for (int i = 1; i < 4 && n > 1; ++i) {
            EXPECT_NE(rounds[i].front(), rounds[i - 1].back()) << "n = " << n;
        }
        // Short rounds may rightly be equal. With n = 2, a round 0, 1 cannot be followed by 1, so
        // the next is 0, 1 again.
        if (n >= 10) {
            EXPECT_NE(rounds[0], rounds[1]) << "each round is shuffled anew";
        }
    }
}

TEST(ShuffledRotation, TheOrderFollowsTheSeed) {
    core::ShuffledRotation first(1), again(1), other(2);
    const auto order = draws(first, 20, 20);
    EXPECT_EQ(draws(again, 20, 20), order);
    EXPECT_NE(draws(other, 20, 20), order);
}

TEST(ShuffledRotation, ANewListBeginsANewRound) {
    core::ShuffledRotation byCount(7);
    draws(byCount, 10, 3);
    // Three draws of the round of 10 are given up; the next five must already be a full round of
    // the new count.
    EXPECT_TRUE(isRoundOf(draws(byCount, 5, 5), 5)) << "another count";

    // A round begun without regard to the last picture would repeat it about once in 10 starts, so
    // one seed could miss the mistake and 50 hardly can.
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        core::ShuffledRotation byNewRound(seed);
        const std::uint32_t last = draws(byNewRound, 10, 3).back();
        byNewRound.newRound();
        const auto next = draws(byNewRound, 10, 10);
        EXPECT_TRUE(isRoundOf(next, 10)) << "the same count, a new list";
        EXPECT_NE(next.front(), last) << "the place just drawn would change nothing on the screen";
    }
}

TEST(ShuffledRotation, AnEmptyListDrawsZero) {
    core::ShuffledRotation rotation(3);
    EXPECT_EQ(rotation.draw(0), 0u);
    EXPECT_TRUE(isRoundOf(draws(rotation, 4, 4), 4));
}

// Each order of three pictures comes about as often as the others over many starts; a
// shuffle that swaps every place with any place favours some orders by half again.
TEST(ShuffledRotation, EveryOrderIsAboutEquallyLikely) {
    std::map<std::vector<std::uint32_t>, int> seen;
    constexpr int starts = 60000;
    for (int seed = 0; seed < starts; ++seed) {
        core::ShuffledRotation rotation(static_cast<std::uint64_t>(seed) * 0x2545F4914F6CDD1Dull);
        ++seen[draws(rotation, 3, 3)];
    }
    // Must end the test on failure, since the loop below cannot notice an order that never came
    // up.
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [order, times] : seen) {
        // 10000 of each order are expected, give or take 500; half again as many would be 15000.
        EXPECT_NEAR(times, starts / 6, starts / 6 / 20) << order[0] << order[1] << order[2];
    }
}

}  // namespace
