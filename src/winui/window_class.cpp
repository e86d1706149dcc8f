/*
 * Thin wrappers that turn failures of the window calls into Error with the system's message. A
 * class must be registered before createWindow names it.
 */
#include "winui/window_class.h"

#include "winui/error.h"
#include "winui/text.h"

namespace winui {

void registerWindowClass(const WindowClassArgs& args) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    HINSTANCE module = GetModuleHandleW(nullptr);
    // A class already registered under this name keeps its first procedure, cursor and colours;
    // the new arguments are ignored.
    if (GetClassInfoExW(module, args.name, &wc)) return;
    wc.lpfnWndProc = args.proc;
    wc.hInstance = module;
    wc.hCursor = args.cursor;
    wc.hbrBackground = args.background;
    wc.hIcon = args.icon;
    wc.lpszClassName = args.name;
    // A class that appeared since the lookup above counts as success.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Error("Cannot register the window class " + utf8FromWide(args.name) + ": " +
                    systemMessage(GetLastError()));
}

HWND createWindow(const WindowArgs& args) {
    HWND hwnd = CreateWindowExW(args.exStyle, args.className, args.text.c_str(), args.style, args.left, args.top,
                                args.width, args.height, args.parent, args.menu, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) throw Error("Error creating window: " + systemMessage(GetLastError()));
    return hwnd;
}

}  // namespace winui
