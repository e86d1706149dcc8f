/*
 * Drives the started program through its tray icon, popup menu and form button, then checks the
 * outcome against Windows itself: window visibility, extended styles, and whether a
 * Shell_NotifyIconW call succeeds. The Tray tests each own a ProgramFixture, start it and act on
 * the form it returns. The exit test builds its fixture by hand, so that it can probe for the icon
 * after the program has been torn down. The timed test steps a virtual clock instead of waiting.
 */
#include "program_fixture.h"

#include "winui/application.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

using testing_support::dialogs;
using testing_support::ProgramFixture;
using testing_support::virtualClock;

// Asks the window rather than the form: visibleFlag() can stay true while this is false.
bool onScreen(const TForm1& form) { return IsWindowVisible(form.handle()) != FALSE; }

bool toolWindow(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0; }

class Tray : public ::testing::Test {
protected:
    ProgramFixture program;
};

TEST_F(Tray, IconHasItsHintAndMenu) {
    TForm1& form = program.start();
    EXPECT_TRUE(form.CoolTrayIcon1.visible());
    EXPECT_EQ(form.CoolTrayIcon1.hint(), L"Muralkeeper");
    const std::vector<std::wstring> captions{L"显示窗体", L"隐藏窗体", L"下一张", L"-", L"退  出", L"Quillhaven开发制作"};
    ASSERT_EQ(form.PopupMenu1.count(), static_cast<int>(captions.size()));
    for (int i = 0; i < form.PopupMenu1.count(); ++i) EXPECT_EQ(form.PopupMenu1.caption(i), captions[i]);
    // The shell knows an icon by its window and id together, and NIM_ADD fails for a pair already
    // registered. The failure therefore proves that the icon is present.
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = form.CoolTrayIcon1.handle();
    nid.uID = 1;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)) << "the icon is there already";
}

TEST_F(Tray, IconComesBackWhenTheShellRecreatesTheTaskbar) {
    TForm1& form = program.start();
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = form.CoolTrayIcon1.handle();
    nid.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid)) << "as if the shell had gone";
    // Sent, not posted, so the handler has finished before the next line looks for the icon.
    SendMessageW(form.CoolTrayIcon1.handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid)) << "the icon was added again";
}

TEST_F(Tray, ShowAndHideOperations) {
    TForm1& form = program.start();
    HWND appWindow = winui::Application::instance().handle();
    form.CoolTrayIcon1Click();
    EXPECT_TRUE(onScreen(form));
    EXPECT_TRUE(form.visibleFlag());
    EXPECT_TRUE(toolWindow(appWindow)) << "never a taskbar button";

    form.ButtonSysICO.click();
    EXPECT_FALSE(onScreen(form));
    EXPECT_TRUE(form.visibleFlag()) << "hiding leaves the framework's flag";

    form.PopupMenu1.click(TForm1::N5);  // on a hidden window
    EXPECT_FALSE(onScreen(form));

    form.PopupMenu1.click(TForm1::N4);
    EXPECT_TRUE(onScreen(form));
    form.PopupMenu1.click(TForm1::N5);
    EXPECT_FALSE(onScreen(form));
    EXPECT_TRUE(toolWindow(appWindow));
}

TEST_F(Tray, MinimisedWindowComesBackByEveryShowPath) {
    TForm1& form = program.start();
    HWND appWindow = winui::Application::instance().handle();
    const std::pair<const char*, std::function<void()>> showPaths[] = {
        {"icon click", [&] { form.CoolTrayIcon1Click(); }},
        {"menu item", [&] { form.PopupMenu1.click(TForm1::N4); }},
    };
    for (const auto& [name, showPath] : showPaths) {
        // Both rounds begin from a shown window, so the second show path is tested from the same
        // state as the first.
        form.CoolTrayIcon1Click();
        SendMessageW(form.handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_FALSE(onScreen(form)) << name;
        EXPECT_FALSE(IsIconic(form.handle())) << name << ": the program goes to its icon, not the form";
        showPath();
        EXPECT_TRUE(onScreen(form)) << name;
        EXPECT_FALSE(IsIconic(form.handle())) << name;
        EXPECT_FALSE(IsIconic(appWindow)) << name;
        EXPECT_TRUE(toolWindow(appWindow)) << name;
    }
}

TEST_F(Tray, HiddenStartShowsFromTheTrayAndHidesAgainAfter2000Ms) {
    // Folder, picture and run value are in place before start(), so the program finds them as it
    // starts.
    program.makeFolder("Pic");
    program.writeBmp("Pic\\a.bmp");
    ProgramFixture::setRunValue("x");
    TForm1& form = program.start();
    EXPECT_FALSE(onScreen(form));
    virtualClock().advance(1000);
    form.CoolTrayIcon1Click();
    EXPECT_TRUE(onScreen(form));
    EXPECT_TRUE(winui::Application::instance().showMainForm());
    // 1000 + 1000 ms reaches the 2000 ms limit counted from the start. Showing the form halfway
    // does not restart the count.
    virtualClock().advance(1000);
    EXPECT_FALSE(onScreen(form));
    EXPECT_FALSE(virtualClock().isRunning(form.TimerHideSysIco));
    EXPECT_TRUE(virtualClock().isRunning(form.Timer_BiZhiGengHuan)) << "hiding does not stop the rotation";
}

TEST(TrayExit, ExitClosesTheProgramAndRemovesTheIcon) {
    HWND trayWindow = nullptr;
    {
        ProgramFixture program;
        TForm1& form = program.start();
        form.ButtonSysICO.click();
        // Copied out because the form is gone when the icon is probed below.
        trayWindow = form.CoolTrayIcon1.handle();
        form.PopupMenu1.click(TForm1::N3);
        EXPECT_TRUE(form.closed());
        // PM_REMOVE also takes the quit message off the thread, where it would end the next
        // message loop.
        MSG msg;
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the message loop ends";
    }
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = trayWindow;
    nid.uID = 1;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid)) << "the icon left with the program";
}

}  // namespace
