/*
 * Checks two lookups: the class number for a Windows platform and version, and the chain of window
 * class names that leads to the tray icons for that number.
 */
#include "core/tray_window_chain.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

struct VersionCase {
    unsigned platform, major, minor;
    int kind;
};

TEST(TrayWindowChain, ClassifiesTheSystemByPlatformAndVersion) {
    // Columns are platform, major, minor and expected class; 0 is the result for versions without
    // a class of their own. The rows for platforms 0 and 3 expect the same classes as platform 1.
    const VersionCase cases[] = {
        {2, 3, 51, 4}, {2, 4, 0, 5},  {2, 4, 10, 5}, {2, 5, 0, 6},  {2, 5, 1, 7},  {2, 5, 2, 8},
        {2, 5, 3, 0},  {2, 6, 0, 0},  {2, 6, 1, 0},  {2, 10, 0, 0}, {2, 2, 0, 0},  {1, 4, 0, 1},
        {1, 4, 10, 2}, {1, 4, 90, 3}, {1, 4, 1, 0},  {1, 5, 0, 0},  {1, 3, 10, 0}, {0, 4, 0, 1},
        {3, 4, 90, 3}, {1, 5, 1, 0},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(core::windowsVersionClass(c.platform, c.major, c.minor), c.kind)
            << c.platform << " " << c.major << "." << c.minor;
}

TEST(TrayWindowChain, LeadsToTheIconToolbarWhereTheSystemHasOne) {
    using Chain = std::vector<std::string_view>;
    const Chain xp{"Shell_TrayWnd", "TrayNotifyWnd", "SysPager", "ToolbarWindow32"};
    const Chain w2000{"Shell_TrayWnd", "TrayNotifyWnd", "ToolbarWindow32"};
    const Chain area{"Shell_TrayWnd", "TrayNotifyWnd"};
    EXPECT_EQ(core::trayToolbarChain(7), xp);
    EXPECT_EQ(core::trayToolbarChain(8), xp);
    EXPECT_EQ(core::trayToolbarChain(6), w2000);
    // For these classes the chain stops at the notification area, with no toolbar below it.
    for (int kind = 0; kind <= 5; ++kind) EXPECT_EQ(core::trayToolbarChain(kind), area) << kind;
}

}  // namespace
