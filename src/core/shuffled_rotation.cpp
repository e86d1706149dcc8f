#include "core/shuffled_rotation.h"

#include <numeric>
#include <utility>

namespace core {

std::uint32_t ShuffledRotation::draw(std::uint32_t n) {
    if (n == 0) return 0;
    if (n != roundSize_ || order_.empty()) shuffle(n);
    last_ = order_.back();
    order_.pop_back();
    return *last_;
}

void ShuffledRotation::newRound() {
    order_.clear();
    roundSize_ = 0;
}

// Fisher-Yates over 0 .. n-1; the round is drawn from the back, so a first draw equal to
// the last one is swapped away from there.
void ShuffledRotation::shuffle(std::uint32_t n) {
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    for (std::uint32_t i = n - 1; i > 0; --i) std::swap(order_[i], order_[below(i + 1)]);
    if (n > 1 && order_.back() == last_) std::swap(order_.back(), order_[below(n - 1)]);
    roundSize_ = n;
}

// splitmix64: small, and the same on every compiler and library.
std::uint64_t ShuffledRotation::nextRandom() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A value in 0 .. bound-1 with no bias toward the low ones.
std::uint32_t ShuffledRotation::below(std::uint32_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t value;
    do value = nextRandom();
    while (value >= limit);
    return static_cast<std::uint32_t>(value % bound);
}

}  // namespace core
