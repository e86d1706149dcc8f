#pragma once
#include "winui/control.h"

#include <cstdint>

namespace winui {

// A bar that fills from the left as a position moves from 0 to a maximum. Byte counts
// of any size are taken; the bar itself works on a 32-bit scale.
class ProgressBar : public Control {
public:
    ProgressBar(HWND parent, const Bounds& bounds);

    std::int64_t max() const { return max_; }
    std::int64_t position() const { return position_; }
    void setMax(std::int64_t max);
    void setPosition(std::int64_t position);

private:
    void update();

    std::int64_t max_ = 100;
    std::int64_t position_ = 0;
};

}  // namespace winui
