#pragma once
#include "winui/timer.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace winui {

// Holds back the drawing of controls changed many times in a row, such as a list that loses
// an item for each of thousands of files: drawing each change made the window thread the
// bottleneck. The first change stops
// their drawing; when the interval has passed they are drawn once, as they are then. What
// they hold is never held back, only how soon it is seen. Counted by the application's
// timer service.
class RedrawBatch {
public:
    RedrawBatch(std::uint32_t intervalMs, std::vector<HWND> controls);
    RedrawBatch(const RedrawBatch&) = delete;
    RedrawBatch& operator=(const RedrawBatch&) = delete;

    // Called before a change of the controls.
    void changing();
    // Draws them now, when a change is held back.
    void flush();

private:
    std::vector<HWND> controls_;
    bool held_ = false;
    Timer interval_;
};

}  // namespace winui
