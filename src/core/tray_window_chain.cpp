/*
 * Turns a Windows version record into a small class number, and that number into the window
 * classes to walk down to the notification icons.
 */
#include "core/tray_window_chain.h"

namespace core {

namespace {

int ntClass(unsigned major, unsigned minor) {
    if (major == 3) return 4;
    if (major == 4) return 5;
    if (major != 5) return 0;
    switch (minor) {
    case 0: return 6;
    case 1: return 7;
    case 2: return 8;
    default: return 0;
    }
}

int windows9xClass(unsigned major, unsigned minor) {
    if (major != 4) return 0;
    switch (minor) {
    case 0: return 1;
    case 10: return 2;
    case 90: return 3;
    default: return 0;
    }
}

}  // namespace

int windowsVersionClass(unsigned platformId, unsigned major, unsigned minor) {
    // Every platform but NT is read by the 9x table, so version 4.0 is class 5 on NT and class 1
    // elsewhere.
    return platformId == kPlatformWin32Nt ? ntClass(major, minor) : windows9xClass(major, minor);
}

std::vector<std::string_view> trayToolbarChain(int versionClass) {
    std::vector<std::string_view> chain{"Shell_TrayWnd", "TrayNotifyWnd"};
    // Class 6 has the toolbar without the pager; classes outside 6 to 8 end at TrayNotifyWnd.
    if (versionClass == 7 || versionClass == 8) chain.push_back("SysPager");
    if (versionClass >= 6 && versionClass <= 8) chain.push_back("ToolbarWindow32");
    return chain;
}

}  // namespace core
