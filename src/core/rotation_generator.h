#pragma once
#include <cstdint>

namespace core {

// The pseudo-random draw behind the wallpaper rotation. It is never seeded, so every run
// of the program draws the same sequence: state' = state * 134775813 + 1 (mod 2^32), and a
// draw for a range n is the upper half of the 64-bit product n * state'.
class RotationGenerator {
public:
    // A value in 0 .. n-1, or 0 when n is 0; the state advances either way.
    std::uint32_t draw(std::uint32_t n);

private:
    std::uint32_t state_ = 0;
};

}  // namespace core
