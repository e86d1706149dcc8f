#pragma once
#include <windows.h>

#include <string_view>
#include <vector>

// Clearing the notification area of the icons that the programs the updater stopped could
// not remove: the shell drops such an icon once the mouse passes over it.

// The kind of the running system: 1 Windows 95, 2 Windows 98, 3 Windows Me, 4 NT 3.x,
// 5 NT 4.0, 6 Windows 2000, 7 Windows XP, 8 Server 2003 and XP x64, 0 any other (Vista and
// later included).
int GetWindowsVersion();

// The window that holds the notification icons on this kind of system, found through the
// taskbar's window classes; null when a window of that chain is missing.
HWND FindTrayToolbarWindow();

// Passes the mouse over every inner point of the notification icons' window; does nothing
// where there is no such window.
void RefreshTrayIcons();

// The window at the end of a chain of window classes: the first a top-level window, each
// next the first direct child of that class of the one before. Null when a link is missing.
HWND findWindowChain(const std::vector<std::string_view>& classes);

// Sends a mouse move, and waits for it to be handled, for every point of the window's
// client area off its outer rows and columns: column by column from the left, each from
// the top. Nothing when the client area cannot be read or is below 2 points either way.
void sweepMouseOver(HWND window);
