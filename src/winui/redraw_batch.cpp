/*
 * Turns drawing off at the first change and on again in flush(), called by the timer or directly,
 * with held_ marking the time between.
 */
#include "winui/redraw_batch.h"

namespace winui {

RedrawBatch::RedrawBatch(std::uint32_t intervalMs, std::vector<HWND> controls) : controls_(std::move(controls)) {
    interval_.setInterval(intervalMs);
    interval_.setOnTimer([this] { flush(); });
}

void RedrawBatch::changing() {
    // Later changes do not restart the timer, so a steady stream is still drawn once per interval.
    if (held_) return;
    held_ = true;
    for (HWND control : controls_) SendMessageW(control, WM_SETREDRAW, FALSE, 0);
    interval_.setEnabled(true);
}

void RedrawBatch::flush() {
    if (!held_) return;
    held_ = false;
    interval_.setEnabled(false);
    for (HWND control : controls_) {
        SendMessageW(control, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(control, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

}  // namespace winui
