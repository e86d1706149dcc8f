#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace core {

// Memory shared by threads that each need a large block for a while (the scan's
// conversions): a thread reserves what it will hold and waits while the budget is taken.
// Requests are served in the order they came, so a large one is not passed for ever by
// small ones; one larger than the whole budget waits until the budget is free and takes
// all of it.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Held while the memory is in use; gives it back when it goes.
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation();
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
        MemoryBudget* budget_;
        std::uint64_t bytes_;
    };

    // Waits until `bytes` (at most the whole budget) are free and every earlier request is
    // served, then takes them.
    Reservation reserve(std::uint64_t bytes);

    std::uint64_t total() const { return total_; }
    std::uint64_t reserved() const;

private:
    void release(std::uint64_t bytes);

    const std::uint64_t total_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t reserved_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace core
