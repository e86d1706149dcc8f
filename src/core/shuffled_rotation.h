#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace core {

// The draw of a rotation that shows every picture of a list once, in a random order,
// before any picture shows again. The order comes from a seed the program chooses at each
// start, so it differs from one start to the next. A round lasts until each of its n
// pictures has been drawn; a draw for another n, or newRound(), begins a new one. No round
// begins with the value the last draw gave, unless n is 1: the same place in the list,
// drawn twice in a row, would change nothing on the screen, whether the list is new or not.
class ShuffledRotation {
public:
    explicit ShuffledRotation(std::uint64_t seed) : state_(seed) {}

    // A value in 0 .. n-1, or 0 when n is 0.
    std::uint32_t draw(std::uint32_t n);
    // The list changed: the next draw begins a new round, whatever its n.
    void newRound();

private:
    void shuffle(std::uint32_t n);
    std::uint64_t nextRandom();
    std::uint32_t below(std::uint32_t bound);

    std::uint64_t state_;
    std::vector<std::uint32_t> order_;  // the round, drawn from the back
    std::uint32_t roundSize_ = 0;
    std::optional<std::uint32_t> last_;
};

}  // namespace core
