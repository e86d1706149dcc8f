/*
 * Drives a throttle with a 50 ms interval on a virtual clock, so the tests take no real time and
 * give exact results. Each run of the throttled action records its time since the start of the
 * test, and the tests compare that list with the expected times.
 */
#include "recording_dialogs.h"

#include "winui/throttle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::virtualClock;

class ThrottleTest : public ::testing::Test {
protected:
    void SetUp() override { start = virtualClock().now(); }
    void advance(std::uint64_t ms) { virtualClock().advance(ms); }
    std::uint64_t now() const { return virtualClock().now() - start; }

    std::uint64_t start = 0;
    std::vector<std::uint64_t> runs;
    // Declared last so that the start time and the list its callback uses are built before it and
    // destroyed after it.
    winui::Throttle throttle{50, [this] { runs.push_back(now()); }};
};

TEST_F(ThrottleTest, FirstRequestRunsAtOnceAndLaterOnesGatherIntoOneRunPerInterval) {
    throttle.request();
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{0}));
    advance(10);
    throttle.request();
    advance(10);
    throttle.request();
    EXPECT_EQ(runs.size(), 1u) << "within the interval nothing more runs";
    // Brings the time to 10 + 10 + 30 = 50, the end of the interval opened by the run at 0.
    advance(30);
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{0, 50})) << "the gathered requests run once, at its end";
    advance(50);
    EXPECT_EQ(runs.size(), 2u) << "an interval without a request runs nothing";
    advance(1000);
    throttle.request();
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{0, 50, 1100})) << "after a quiet interval a request runs at once";
}

TEST_F(ThrottleTest, FlushRunsAGatheredRequestAtOnceAndNothingOtherwise) {
    throttle.flush();
    EXPECT_TRUE(runs.empty());
    throttle.request();
    throttle.flush();
    EXPECT_EQ(runs.size(), 1u) << "the request already ran";
    advance(20);
    throttle.request();
    throttle.flush();
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{0, 20}));
    // Goes to 120, past both 50 and 70, where an interval begun at 0 or at 20 would end.
    advance(100);
    EXPECT_EQ(runs.size(), 2u) << "the flushed request does not run again";
}

TEST_F(ThrottleTest, ASteadyFeedRunsTwentyTimesASecond) {
    for (int ms = 0; ms < 1000; ++ms) {
        for (int i = 0; i < 5; ++i) throttle.request();
        advance(1);
    }
    throttle.flush();
    // One run at 0 and one at each multiple of 50 up to 1000 make 1 + 20 = 21; the flush must not
    // add another.
    EXPECT_EQ(runs.size(), 21u);
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], i * 50);
}

}  // namespace
