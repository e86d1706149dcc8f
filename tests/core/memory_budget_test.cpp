/*
 * Checks how a byte budget shared between threads hands out reservations. A request that does not
 * fit blocks its thread, a reservation gives its bytes back when it is destroyed, a request above
 * the limit is cut to the whole budget, and waiters are served in the order they came. The
 * blocking tests keep a reservation in an optional, so that reset() frees it at a chosen moment
 * while another thread waits.
 */
#include "core/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(MemoryBudget, ARequestWaitsWhileTheBudgetIsTakenAndGoesOnOnceItIsGivenBack) {
    core::MemoryBudget budget(100);
    // 70 of 100 are taken, so the 40 asked for below do not fit into the 30 left until this is
    // reset.
    std::optional<core::MemoryBudget::Reservation> held(budget.reserve(70));
    std::atomic<bool> served{false};
    std::thread waiter([&] {
        const auto reservation = budget.reserve(40);
        served = true;
        EXPECT_EQ(budget.reserved(), 40u);
    });
    // Gives the waiter time to reach reserve() and, were the limit not kept, to set the flag
    // before it is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(served) << "40 bytes were handed out while only 30 were free";
    held.reset();
    waiter.join();
    EXPECT_TRUE(served);
    // The waiter's reservation ended with its lambda, before join() returned, so nothing is still
    // taken.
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
        // 1000 is cut to 100, and 100 fits only when nothing is taken: the one byte held is enough
        // to block it.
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

// A small request that would fit now still waits behind a large one that came first: were
// it served, small ones could keep the large one waiting for ever.
TEST(MemoryBudget, ASecondWaiterIsServedAfterTheFirstEvenWhenItWouldFitSooner) {
    core::MemoryBudget budget(100);
    std::optional<core::MemoryBudget::Reservation> held(budget.reserve(50));
    std::mutex servedMutex;
    std::vector<std::string> served;
    const auto waiter = [&](std::string name, std::uint64_t bytes, std::atomic<bool>& asking) {
        // The lambda outlives this call, so name and bytes are copied, and the flag is reached by
        // a pointer to the caller's variable.
        return std::thread([&, name, bytes, flag = &asking] {
            *flag = true;
            const auto reservation = budget.reserve(bytes);
            // The name is recorded while the reservation is still held. With 80 taken only 20 are
            // free, so the request for 30 cannot go on before "large" is in the list.
            std::lock_guard lock(servedMutex);
            served.push_back(name);
        });
    };
    const auto servedSoFar = [&] {
        std::lock_guard lock(servedMutex);
        return served;
    };
    std::atomic<bool> largeAsking{false}, smallAsking{false};
    std::thread large = waiter("large", 80, largeAsking);
    while (!largeAsking) std::this_thread::yield();
    // The flag goes up just before reserve(), so this pause lets the large request start waiting
    // before the small one asks.
    std::this_thread::sleep_for(200ms);
    std::thread small = waiter("small", 30, smallAsking);
    while (!smallAsking) std::this_thread::yield();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(servedSoFar(), std::vector<std::string>{}) << "30 bytes were handed out ahead of an earlier request";
    held.reset();
    large.join();
    small.join();
    EXPECT_EQ(servedSoFar(), (std::vector<std::string>{"large", "small"}));
    EXPECT_EQ(budget.reserved(), 0u);
}

}  // namespace
