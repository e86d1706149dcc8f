/*
 * Shares a fixed number of bytes among threads by ticket: each request draws the next number under
 * the mutex and sleeps until that number is served and its bytes are free.
 */
#include "core/memory_budget.h"

#include <algorithm>

namespace core {

MemoryBudget::Reservation::~Reservation() {
    if (budget_) budget_->release(bytes_);
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
    // Uncapped, a request above the total could never be met, and every later ticket would wait
    // behind it.
    bytes = std::min(bytes, total_);
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && total_ - reserved_ >= bytes; });
    reserved_ += bytes;
    ++serving_;
    lock.unlock();
    // The next request in line may fit beside this one.
    changed_.notify_all();
    return Reservation(*this, bytes);
}

std::uint64_t MemoryBudget::reserved() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

void MemoryBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        reserved_ -= bytes;
    }
    changed_.notify_all();
}

}  // namespace core
