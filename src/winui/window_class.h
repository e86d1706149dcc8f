#pragma once
#include <windows.h>

#include <string>

namespace winui {

struct WindowClassArgs {
    const wchar_t* name = nullptr;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
};

// Registers the class in this module unless it is already there; raises the framework's
// error when the system refuses it.
void registerWindowClass(const WindowClassArgs& args);

struct WindowArgs {
    DWORD exStyle = 0;
    const wchar_t* className = nullptr;
    std::wstring text;
    DWORD style = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
};

// CreateWindowExW that raises the framework's error instead of handing back no window.
HWND createWindow(const WindowArgs& args);

}  // namespace winui
