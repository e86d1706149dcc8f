/*
 * Checks what a user sees of the updater: its window, tray icon, menu and the boxes filled from
 * the configuration. A test writes UpdateConFig.ini through the fixture, starts the form and reads
 * its controls. Without a readable configuration the window appears, gives the reason and closes;
 * with one the program starts hidden in the tray. Timers follow the virtual clock, so they move
 * only when a test advances it. The configuration boxes hold bytes in the code page, while
 * captions, hints and log lines are wide text.
 */
#include "covering_window.h"
#include "updater_fixture.h"

#include "update/updater_version.h"
#include "winui/application.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <gtest/gtest.h>

namespace {

using testing_support::onScreen;
using testing_support::topmost;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

HWND appWindow() { return winui::Application::instance().handle(); }
// Windows gives a window with this style no taskbar button.
bool toolWindow(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0; }

class Window : public ::testing::Test {
protected:
    UpdaterFixture updater;
};

TEST_F(Window, WithoutConfigurationTheWindowTellsWhyAndClosesAfter3000Ms) {
    TForm1& form = updater.start();
    EXPECT_EQ(form.MemoUpdateLog.lines(),
              (std::vector<std::wstring>{L"缺少配置文件,无法进行更新...", L"正在退出升级程序..."}));
    EXPECT_TRUE(winui::Application::instance().showMainForm());
    EXPECT_TRUE(onScreen(form));
    EXPECT_FALSE(form.CoolTrayIcon1.visible());
    EXPECT_FALSE(form.closed());
    // Stopping at 2999 and then adding 1 pins the close to the exact millisecond.
    virtualClock().advance(2999);
    EXPECT_FALSE(form.closed());
    virtualClock().advance(1);
    EXPECT_TRUE(form.closed());
}

TEST_F(Window, ConfigurationThatCannotBeReadEndsTheRunLikeAMissingOne) {
    updater.writeStandardConfig("PublicKey=AAAA\r\n");
    // Held open without sharing, as another program may hold it.
    winui::KernelHandle held(CreateFileA(updater.path("UpdateConFig.ini").c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    TForm1& form = updater.start();
    const std::vector<std::wstring> log = form.MemoUpdateLog.lines();
    // Ends the test here when the count differs, since the lines below index into the log.
    ASSERT_EQ(log.size(), 2u);
    // Only the front is compared; the text after the file name is left open.
    EXPECT_TRUE(log[0].starts_with(L"无法打开文件 \"" + winui::wideFromAnsi(updater.path("UpdateConFig.ini")) + L"\". "))
        << log[0];
    EXPECT_EQ(log[1], L"正在退出升级程序...");
    EXPECT_FALSE(form.CoolTrayIcon1.visible());
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(updater.services.checkedUrls.empty()) << "nothing is fetched on the defaults";
}

TEST_F(Window, Look) {
    // No configuration is written, so the window comes up on the screen and under its built-in
    // name.
    TForm1& form = updater.start();
    EXPECT_EQ(form.caption(), L"Updexa[文件校验版] Ver:1.3.2009.11.18");
    RECT client;
    GetClientRect(form.handle(), &client);
    EXPECT_EQ(client.right, 395);
    EXPECT_EQ(client.bottom, 250);
    const LONG style = GetWindowLongW(form.handle(), GWL_STYLE);
    EXPECT_FALSE(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_TRUE(topmost(form));

    RECT page;
    GetWindowRect(form.PageControl2.handle(), &page);
    // A RECT is two points in a row, so a count of 2 turns both corners from screen coordinates
    // into the form's client coordinates.
    MapWindowPoints(nullptr, form.handle(), reinterpret_cast<POINT*>(&page), 2);
    EXPECT_GE(page.left, client.right) << "the developer page lies outside the client area";
    EXPECT_EQ(form.PageControl2.activeIndex(), 1);

    RECT bar;
    GetWindowRect(form.StatusBar.handle(), &bar);
    EXPECT_EQ(bar.bottom - bar.top, 19);
    EXPECT_EQ(form.Label14.caption(), L"Quillhaven www.quillhaven.com 提供技术支持");
}

// Where a label lies in its form's client area.
RECT placeIn(const winui::Control& control, const winui::Form& form) {
    RECT place;
    GetWindowRect(control.handle(), &place);
    MapWindowPoints(nullptr, form.handle(), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// A vendor ships the updater beside their program: their name and support page replace the
// maker's in the caption and the footer, as written; without them the window is as ever.
TEST_F(Window, VendorsNameAndSupportPageReplaceTheCaptionAndTheFooter) {
    const std::wstring version = kUpdaterVersion;
    const std::wstring makerFooter = L"Quillhaven www.quillhaven.com 提供技术支持";
    struct Case {
        std::string lines;
        std::wstring caption;
        std::wstring footer;
        std::string opened;
    } cases[] = {
        {"", L"Updexa[文件校验版] Ver:" + version, makerFooter, "http://www.quillhaven.com/?qq=Kestrine"},
        {"ProductName=\xBB\xAD\xB0\xE5 Pro\r\nSupportUrl=https://Acme.example.com/Help/Ask?From=Updater\r\n",
         L"画板 Pro[文件校验版] Ver:" + version, L"画板 Pro Acme.example.com 提供技术支持",
         "https://Acme.example.com/Help/Ask?From=Updater"},
        {"productname=Acme Paint\r\n", L"Acme Paint[文件校验版] Ver:" + version, makerFooter,
         "http://www.quillhaven.com/?qq=Kestrine"},
        {"SupportUrl=http://a.example/\r\n", L"Updexa[文件校验版] Ver:" + version, L"a.example 提供技术支持",
         "http://a.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        updater.writeStandardConfig(c.lines);
        TForm1& form = updater.start();
        EXPECT_EQ(form.caption(), c.caption);
        EXPECT_EQ(form.Label14.caption(), c.footer);
        const RECT footer = placeIn(form.Label14, form);
        // A footer 200 wide could start at 191, so it stays at 168; one 260 wide has to start at
        // 131 to end at 391, four pixels inside the 395 wide client area.
        EXPECT_EQ(footer.left, std::min<LONG>(168, 391 - (footer.right - footer.left)))
            << "a footer starts where it was laid out, or ends at the window's edge when it is longer";
        form.Label14Click();
        EXPECT_EQ(updater.services.opened, std::vector<std::string>{c.opened});
        // The fake adds each opened address to this list, so it is emptied to leave one entry for
        // the next row.
        updater.services.opened.clear();
        updater.destroyForm();
    }
}

TEST_F(Window, ConfigurationIsReadLowerCasedIntoTheBoxesWithTheListNamesInOrder) {
    // The lines mix the case of keys and values, put blanks around an equals sign and after a
    // value, and quote an address; the boxes must show none of this. UpdateFileList comes before
    // ServerUrlFileName here, yet the list box must hold the server list's name first.
    updater.writeConfig(
        "UpdateFileList=UpdateList.TXT\r\n"
        "serverurl = \"HTTP://Example.COM/Up/\"  \r\n"
        "ProcessName=Wall\xA3\xC1.EXE\r\n"
        "UpdatedRunProcessName=TRUE\r\n"
        "UpdateVisible=True\r\n"
        "ServerUrlFileName=ServerUrl.txt\r\n"
        "ZipFileName=Pack.EXE\r\n"
        "[Other]\r\nGoUrl=http://elsewhere/\r\n");
    TForm1& form = updater.start();
    EXPECT_EQ(form.ServerUrl.text(), "http://example.com/up/");
    // The bytes A3 C1 form one character whose small form is A3 E1, so lower-casing only the ASCII
    // letters would leave it unchanged.
    EXPECT_EQ(form.Edit_ProcessName.text(), "wall\xA3\xE1.exe") << "lower-cased by the code page's rules";
    EXPECT_EQ(form.UpdatedRunProcessName.text(), "true");
    EXPECT_EQ(form.Edit_UpdateVisible.text(), "true");
    EXPECT_EQ(form.EditGoUrl.text(), "") << "another section's key";
    EXPECT_EQ(form.Edit_ZipFileName.text(), "pack.exe");
    EXPECT_EQ(form.ListBoxServerTxt.items(), (std::vector<std::string>{"serverurl.txt", "updatelist.txt"}));
}

// Notepad's "UTF-8" and "Unicode" saves start with a byte order mark; the names come back in
// the code page, as the rest of the program holds them.
TEST_F(Window, ConfigurationSavedAsUnicodeIsReadInTheCodePage) {
    using namespace std::string_literals;
    std::string utf16File = "\xFF\xFE";
    // In little-endian UTF-16 an ASCII character is its own byte followed by a zero byte.
    for (char c : "[SoftSetInfo]\r\nProcessName="s) utf16File += {c, '\0'};
    // The s suffix keeps the zero bytes; a plain literal would end at the first one. The file
    // stops without a line break, so the last line has to be read up to the end of the file.
    utf16File += "\xC1\x58\xB8\x7E.\0E\0X\0E\0"s;  // 壁纸.EXE
    const std::string utf8File = "\xEF\xBB\xBF[SoftSetInfo]\r\nProcessName=\xE5\xA3\x81\xE7\xBA\xB8.EXE\r\n";
    for (const std::string& file : {utf8File, utf16File}) {
        updater.writeFile("UpdateConFig.ini", file);
        // Both files must give the same code page bytes, with the extension in lower case.
        EXPECT_EQ(updater.start().Edit_ProcessName.text(), "\xB1\xDA\xD6\xBD.exe");
        updater.destroyForm();
    }
}

TEST_F(Window, WithConfigurationTheProgramStartsHiddenInTheTrayWithoutTaskbarButton) {
    updater.writeStandardConfig();
    TForm1& form = updater.start();
    EXPECT_FALSE(winui::Application::instance().showMainForm());
    EXPECT_FALSE(onScreen(form));
    EXPECT_TRUE(form.CoolTrayIcon1.visible());
    EXPECT_EQ(form.CoolTrayIcon1.hint(), L"Upgradia程序");
    // The form and the application's window are separate windows, so both must be kept out of
    // sight for the program to show only in the tray.
    EXPECT_TRUE(toolWindow(appWindow()));
    EXPECT_FALSE(IsWindowVisible(appWindow()));
    EXPECT_TRUE(virtualClock().isRunning(form.Timer_ChuShiHua));
}

TEST_F(Window, TrayBlinksFromTheFirstSecondUntilFailureFreezesIt) {
    updater.writeStandardConfig("UpdateVisible=true\r\n");
    updater.services.online = false;  // the run ends quietly, the blink goes on
    TForm1& form = updater.start();
    std::vector<int> images;
    for (int step = 0; step < 8; ++step) {
        // The image is read before the clock moves, so the eight samples stand for 0 to 1750 ms in
        // steps of 250. The second image shows at 1000 and 1250, and the first is back at 1500.
        images.push_back(form.CoolTrayIcon1.iconIndex());
        virtualClock().advance(250);
    }
    EXPECT_EQ(images, (std::vector<int>{0, 0, 0, 0, 1, 1, 0, 0}));
    form.ShowTrayFailure();
    // At half a second an image, 2000 ms would take a blink that still ran through four changes.
    virtualClock().advance(2000);
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
}

TEST_F(Window, TrayMenuAndClicks) {
    updater.writeStandardConfig();
    TForm1& form = updater.start();
    form.CoolTrayIcon1Click();
    EXPECT_TRUE(onScreen(form));
    form.PopupMenu1.click(TForm1::N1);
    EXPECT_FALSE(onScreen(form));
    // Another program's window has come over it, and the form has lost its place on top.
    form.setStayOnTop(false);
    testing_support::CoveringWindow other;
    // Both are asserted first, so that the checks after the click show a change and not a state
    // that was there before.
    ASSERT_FALSE(topmost(form));
    ASSERT_TRUE(other.isAbove(form.handle()));
    form.PopupMenu1.click(TForm1::N2);
    EXPECT_TRUE(onScreen(form));
    EXPECT_TRUE(topmost(form));
    EXPECT_FALSE(other.isAbove(form.handle())) << "the form is brought to the top";
    EXPECT_EQ(form.PopupMenu1.caption(TForm1::N4), L"强制退出");
    form.Label14Click();
    EXPECT_EQ(updater.services.opened, (std::vector<std::string>{"http://www.quillhaven.com/?qq=Kestrine"}));
    // Comes last, because it closes the form that the steps above work on.
    form.Label6Click();
    EXPECT_TRUE(form.closed()) << "the KB label closes like the menu's close";
}

}  // namespace
