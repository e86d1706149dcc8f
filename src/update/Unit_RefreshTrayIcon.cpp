#include "update/Unit_RefreshTrayIcon.h"

#include "core/tray_window_chain.h"

#include <string>

int GetWindowsVersion() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    return core::windowsVersionClass(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion);
}

HWND findWindowChain(const std::vector<std::string_view>& classes) {
    // A missing window ends the search: looking further down from "no parent" would search
    // the top-level windows and could sweep another program's window of a like class.
    HWND window = nullptr;
    for (std::size_t step = 0; step < classes.size(); ++step) {
        const std::string name(classes[step]);
        window = step == 0 ? FindWindowA(name.c_str(), nullptr) : FindWindowExA(window, nullptr, name.c_str(), nullptr);
        if (!window) return nullptr;
    }
    return window;
}

HWND FindTrayToolbarWindow() { return findWindowChain(core::trayToolbarChain(GetWindowsVersion())); }

void RefreshTrayIcons() {
    if (HWND toolbar = FindTrayToolbarWindow()) sweepMouseOver(toolbar);
}

void sweepMouseOver(HWND window) {
    RECT client;
    if (!GetClientRect(window, &client)) return;
    for (LONG x = 1; x < client.right; ++x)
        for (LONG y = 1; y < client.bottom; ++y) SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}
