/*
 * Keeps the maximum and position in 64 bits and sends both to the control, scaled alike, after
 * each change.
 */
#include "winui/progress_bar.h"

#include <commctrl.h>

namespace winui {

namespace {

// Sizes beyond the bar's signed 32-bit range are shifted down together.
int scaleShift(std::int64_t max) {
    // A maximum of 6,000,000,000 needs a shift of 2, giving 1,500,000,000; position 3,000,000,000
    // then becomes 750,000,000, still half.
    int shift = 0;
    while ((max >> shift) > 0x7FFFFFFF) ++shift;
    return shift;
}

}  // namespace

ProgressBar::ProgressBar(HWND parent, const Bounds& bounds) {
    create(parent, PROGRESS_CLASSW, L"", 0, 0, bounds);
    update();
}

void ProgressBar::setMax(std::int64_t max) {
    max_ = max;
    update();
}

void ProgressBar::setPosition(std::int64_t position) {
    position_ = position;
    update();
}

void ProgressBar::update() {
    int shift = scaleShift(max_);
    // The range goes first, because the control limits a position to the range it has.
    SendMessageW(handle(), PBM_SETRANGE32, 0, static_cast<LPARAM>(max_ >> shift));
    SendMessageW(handle(), PBM_SETPOS, static_cast<WPARAM>(position_ >> shift), 0);
}

}  // namespace winui
