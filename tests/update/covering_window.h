#pragma once
#include <windows.h>

namespace testing_support {

// A window of another program that stays on top of others and lies over the middle of the
// screen, where the updater's window is centred.
class CoveringWindow {
public:
    CoveringWindow();
    ~CoveringWindow();
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

    // Whether this window lies above the other one in the order of top-level windows.
    bool isAbove(HWND other) const;

private:
    HWND hwnd_;
};

}  // namespace testing_support
