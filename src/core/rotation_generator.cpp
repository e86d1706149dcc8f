/*
 * Steps a 32-bit state and scales it; the first draw gives 0.
 */
#include "core/rotation_generator.h"

namespace core {

std::uint32_t RotationGenerator::draw(std::uint32_t n) {
    state_ = state_ * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * state_) >> 32);
}

}  // namespace core
