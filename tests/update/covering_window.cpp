/*
 * Puts up a topmost popup for the object's lifetime and answers z-order questions by walking down
 * from it.
 */
#include "covering_window.h"

namespace testing_support {

CoveringWindow::CoveringWindow() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // On a 1920x1080 screen this is 960x540 at (480, 270).
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, width / 4,
                            height / 4, width / 2, height / 2, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

CoveringWindow::~CoveringWindow() { DestroyWindow(hwnd_); }

bool CoveringWindow::isAbove(HWND other) const {
    // The walk starts below hwnd_, so its own handle gives false.
    for (HWND below = GetWindow(hwnd_, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT))
        if (below == other) return true;
    return false;
}

}  // namespace testing_support
