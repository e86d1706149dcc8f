#pragma once
#include <string_view>
#include <vector>

// Where the notification icons live on each kind of Windows, so the updater can sweep them
// with the mouse after it has stopped programs whose icons would otherwise linger.
namespace core {

// The platform identifier of the NT family in the system's version record.
inline constexpr unsigned kPlatformWin32Nt = 2;

// The system's kind from its version record: 1 Windows 95, 2 Windows 98, 3 Windows Me,
// 4 NT 3.x, 5 NT 4.0, 6 Windows 2000, 7 Windows XP, 8 Server 2003 and XP x64; 0 for any
// other, Vista and later included.
int windowsVersionClass(unsigned platformId, unsigned major, unsigned minor);

// The window classes from the taskbar down to the window that holds the notification
// icons on a system of that kind: the first is a top-level window, each next one a direct
// child of the one before.
std::vector<std::string_view> trayToolbarChain(int versionClass);

}  // namespace core
