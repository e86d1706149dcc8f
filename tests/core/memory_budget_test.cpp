#include "core/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(MemoryBudget, ARequestWaitsWhileTheBudgetIsTakenAndGoesOnOnceItIsGivenBack) {
    core::MemoryBudget budget(100);
    std::optional<core::MemoryBudget::Reservation> held(budget.reserve(70));
    std::atomic<bool> served{false};
    std::thread waiter([&] {
        const auto reservation = budget.reserve(40);
        served = true;
        EXPECT_EQ(budget.reserved(), 40u);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(served) << "40 bytes were handed out while only 30 were free";
    held.reset();
    waiter.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST(MemoryBudget, RequestsThatFitTogetherAreServedAtOnce) {
    core::MemoryBudget budget(100);
    const auto first = budget.reserve(60);
    const auto second = budget.reserve(40);
    EXPECT_EQ(budget.reserved(), 100u);
}

// A picture that needs more than the whole budget still converts: alone.
TEST(MemoryBudget, ARequestLargerThanTheBudgetTakesAllOfItOnceItIsFree) {
    core::MemoryBudget budget(100);
    std::optional<core::MemoryBudget::Reservation> small(budget.reserve(1));
    std::atomic<bool> served{false};
    std::thread waiter([&] {
        const auto reservation = budget.reserve(1000);
        served = true;
        EXPECT_EQ(reservation.bytes(), 100u);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(served) << "the whole budget was handed out while a part of it was taken";
    small.reset();
    waiter.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(budget.reserved(), 0u);
}

}  // namespace
