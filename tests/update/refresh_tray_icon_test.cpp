#include "update/Unit_RefreshTrayIcon.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Point = std::pair<int, int>;
using Points = std::vector<Point>;

// Every mouse move a window of the tests' own classes received, by window.
std::vector<std::pair<HWND, Point>> moves;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE && wParam == 0)
        moves.push_back({window, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}});
    return DefWindowProcA(window, message, wParam, lParam);
}

Points movesTo(HWND window) {
    Points points;
    for (const auto& [target, point] : moves)
        if (target == window) points.push_back(point);
    return points;
}

void registerClass(const char* name) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}

// A hidden window of one of the tests' classes, whose client area is exactly the given
// size: a top-level one without a parent, a child otherwise. Never shown, so the real mouse
// cannot add moves of its own.
class TestWindow {
public:
    TestWindow(const char* windowClass, int width, int height, HWND parent = nullptr) {
        registerClass(windowClass);
        window_ = CreateWindowExA(0, windowClass, "", parent ? WS_CHILD : WS_POPUP, 0, 0, width, height, parent,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~TestWindow() { DestroyWindow(window_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND handle() const { return window_; }

private:
    HWND window_;
};

struct SweepCase {
    int width, height;
    Points points;
};

TEST(SweepMouseOver, VisitsEveryInnerPointColumnByColumn) {
    const SweepCase cases[] = {
        {2, 2, {{1, 1}}},
        {1, 1, {}},
        {1, 5, {}},
        {5, 1, {}},
        {0, 0, {}},
        {3, 4, {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const SweepCase& c : cases) {
        TestWindow window("MuralisSweepTarget", c.width, c.height);
        RECT client;
        ASSERT_TRUE(GetClientRect(window.handle(), &client));
        ASSERT_EQ(client.right, c.width);
        ASSERT_EQ(client.bottom, c.height);
        moves.clear();
        sweepMouseOver(window.handle());
        EXPECT_EQ(movesTo(window.handle()), c.points) << c.width << " x " << c.height;
        EXPECT_EQ(moves.size(), c.points.size());
    }
}

TEST(SweepMouseOver, CountsAMoveForEveryInnerPointOfAToolbarSizedArea) {
    TestWindow window("MuralisSweepTarget", 100, 30);
    moves.clear();
    sweepMouseOver(window.handle());
    const Points points = movesTo(window.handle());
    ASSERT_EQ(points.size(), 99u * 29u);
    EXPECT_EQ(points.front(), Point(1, 1));
    EXPECT_EQ(points[28], Point(1, 29));
    EXPECT_EQ(points[29], Point(2, 1));
    EXPECT_EQ(points.back(), Point(99, 29));
}

TEST(FindWindowChain, FollowsDirectChildrenAndStopsAtAMissingLink) {
    TestWindow top("MuralisChainTop", 40, 20);
    TestWindow middle("MuralisChainMiddle", 30, 10, top.handle());
    TestWindow end("MuralisChainEnd", 20, 5, middle.handle());
    // Of the end's class, but no child of the middle: never a stand-in for a missing link.
    TestWindow strayEnd("MuralisChainEnd", 20, 5, top.handle());
    TestWindow strayMiddle("MuralisChainMiddle", 20, 5);

    EXPECT_EQ(findWindowChain({"MuralisChainTop"}), top.handle());
    EXPECT_EQ(findWindowChain({"MuralisChainTop", "MuralisChainMiddle", "MuralisChainEnd"}), end.handle());
    EXPECT_EQ(findWindowChain({"MuralisChainTop", "MuralisChainEnd"}), strayEnd.handle());
    EXPECT_EQ(findWindowChain({"MuralisChainNone", "MuralisChainMiddle"}), nullptr);
    EXPECT_EQ(findWindowChain({"MuralisChainTop", "MuralisChainNone", "MuralisChainEnd"}), nullptr);
    EXPECT_EQ(findWindowChain({}), nullptr);
}

TEST(RefreshTrayIcons, WithoutTheNotificationWindowSendsNothingAnywhere) {
    // Wine has no "TrayNotifyWnd"; a top-level window of that class is no part of a taskbar.
    const HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    ASSERT_TRUE(!taskbar || !FindWindowExA(taskbar, nullptr, "TrayNotifyWnd", nullptr));
    TestWindow decoy("TrayNotifyWnd", 40, 20);
    EXPECT_EQ(FindTrayToolbarWindow(), nullptr);
    moves.clear();
    RefreshTrayIcons();
    EXPECT_TRUE(moves.empty());
}

}  // namespace
