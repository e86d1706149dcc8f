/*
 * Checks what start-up leaves behind: the state of the main form, files in the program folder,
 * recorded dialogs, the autostart value and the desktop wallpaper. A test first puts files and the
 * autostart value in place through ProgramFixture, then calls start(), which returns the main form
 * to inspect; anything prepared after that call would come too late for start-up to see. The
 * autostart value picks the path: a non-empty string gives a hidden start, which also begins the
 * rotation if the scan listed pictures, while an absent or empty one gives a normal start with the
 * window shown. Timers are checked against a virtual clock, so a test moves time on itself instead
 * of waiting.
 */
#include "program_fixture.h"

#include "winui/application.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace {

using testing_support::dialogs;
using testing_support::ProgramFixture;
using testing_support::virtualClock;

class StartUp : public ::testing::Test {
protected:
    // GoogleTest builds a new StartUp object for every test, so no test sees another's files.
    // Tests that loop over cases make a ProgramFixture inside the loop for the same reason.
    ProgramFixture program;
};

TEST_F(StartUp, FirstStartInAnEmptyFolder) {
    TForm1& form = program.start();
    EXPECT_TRUE(dialogs().shown.empty());
    EXPECT_EQ(form.StatusBar.panelText(0), L"共有壁纸0张");
    // An empty string is not the same as no value: Set.ini must exist with nothing in it, while
    // the two files below must not exist at all.
    EXPECT_EQ(program.readFile("Set.ini"), std::string());
    EXPECT_FALSE(program.readFile("Filelist.txt"));
    EXPECT_FALSE(program.readFile("ImagesPath.txt"));
    EXPECT_EQ(form.Timer_BiZhiGengHuan_T.text(), "25000");
    EXPECT_FALSE(form.CheckBoxRun.checked());
    EXPECT_TRUE(winui::Application::instance().showMainForm());
    EXPECT_TRUE(form.ButtonStart.enabled());
    EXPECT_TRUE(form.ButtonStop.enabled());
    EXPECT_EQ(form.PageControl1.activeIndex(), 0);
    EXPECT_TRUE(form.CoolTrayIcon1.visible());
    EXPECT_TRUE(GetWindowLongA(winui::Application::instance().handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ProgramFixture::runValue()) << "a normal start writes no autostart value";
}

TEST_F(StartUp, WindowLook) {
    TForm1& form = program.start();
    RECT client;
    GetClientRect(form.handle(), &client);
    RECT bar;
    GetWindowRect(form.StatusBar.handle(), &bar);
    // GetWindowRect gives screen coordinates and GetClientRect client ones. Passing the RECT as
    // two points moves both corners into client coordinates, so that the bar's bottom can be
    // compared with the form's.
    MapWindowPoints(nullptr, form.handle(), reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.bottom - bar.top, 23);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.right - bar.left, client.right);

    const LONG tabStyle = GetWindowLongW(form.PageControl1.handle(), GWL_STYLE);
    EXPECT_TRUE(tabStyle & TCS_BUTTONS);
    EXPECT_FALSE(tabStyle & TCS_FLATBUTTONS);

    form.show();
    RECT window;
    GetWindowRect(form.handle(), &window);
    // Centred on the whole screen, not on the work area without the taskbar. With a screen 1920
    // wide and a window 600 wide, left must be (1920 - 600) / 2 = 660.
    EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - (window.right - window.left)) / 2);
    EXPECT_EQ(window.top, (GetSystemMetrics(SM_CYSCREEN) - (window.bottom - window.top)) / 2);
}

TEST_F(StartUp, WritesTheDesktopShortcutEveryTime) {
    const std::string link = ProgramFixture::desktopFolder() + "\\Muralshift.lnk";
    program.writeFile("Desktop\\Muralshift.lnk", "an old shortcut");
    program.start();
    EXPECT_TRUE(dialogs().shown.empty());
    std::string bytes = winui::readFileBytes(link);
    ASSERT_GE(bytes.size(), 4u);
    // The explicit length 4 keeps the zero bytes; without it the string would end at the first of
    // them and hold one character.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4)) << "a shell link, written over the old file";
}

// A desktop folder that is gone, and a folder standing where the shortcut file goes: the
// link object is there, but no shortcut can be saved. Start-up reports it and goes on.
TEST(StartUpShortcut, ReportsAShortcutThatCannotBeSaved) {
    // "Gone" is never created, so the folder itself is missing. "Desktop" exists, made along with
    // the folder that occupies the shortcut's name.
    for (const char* desktop : {"Gone", "Desktop"}) {
        SCOPED_TRACE(desktop);
        ProgramFixture program;
        program.makeFolder("Desktop\\Muralshift.lnk");
        ProgramFixture::setDesktopFolder(program.path(desktop));
        TForm1& form = program.start();
        EXPECT_EQ(dialogs().shown, (std::vector<testing_support::RecordingDialogs::Shown>{
                                       {testing_support::RecordingDialogs::Shown::Message, L"创建快捷方式失败"}}));
        // Start-up must not create the missing desktop folder in order to save into it.
        EXPECT_EQ(GetFileAttributesA(program.path("Gone").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(program.readFile("Wallpaper.BMP")) << "start-up went on";
        EXPECT_EQ(form.StatusBar.panelText(0), L"共有壁纸0张");
    }
}

TEST_F(StartUp, WritesTheBuiltInWallpaperEveryTime) {
    program.writeFile("Wallpaper.BMP", "changed by the user");
    program.start();
    std::optional<std::string> bmp = program.readFile("Wallpaper.BMP");
    ASSERT_TRUE(bmp);
    // The size follows from the format: 14 + 40 bytes of headers and 256 palette entries of 4
    // bytes make 1078, and 800 x 500 pixels of one byte add 400000. Rows of 800 bytes are already
    // a multiple of four, so they need no padding.
    ASSERT_EQ(bmp->size(), 401078u);
    EXPECT_EQ(bmp->substr(0, 2), "BM");
    // These read header fields at byte offsets into the file. The ASSERTs above must stay ahead of
    // them, since they stop the test when the file is missing or has another size.
    auto u32 = [&](size_t at) { return *reinterpret_cast<const uint32_t*>(bmp->data() + at); };
    auto u16 = [&](size_t at) { return *reinterpret_cast<const uint16_t*>(bmp->data() + at); };
    EXPECT_EQ(u32(2), 401078u);
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(u32(18), 800u);
    EXPECT_EQ(u32(22), 500u);
    EXPECT_EQ(u16(28), 8u);
    EXPECT_EQ(u32(38), 2834u);
    EXPECT_EQ(u32(42), 2834u);
}

TEST_F(StartUp, ScansTheDefaultFolderAndShowsTheStartUpCount) {
    program.makeFolder("Pic\\Sub");
    program.writeBmp("Pic\\a.bmp");
    program.writeJpeg("Pic\\Sub\\Photo.JPG");
    TForm1& form = program.start();
    // A BMP found on disk keeps its path as spelled, while a converted JPEG is listed under its
    // twin's name with the whole path in lower case: Photo.JPG becomes photo.bmp.
    EXPECT_EQ(form.FileList.items(),
              (std::vector<std::string>{program.path("Pic\\a.bmp"), winui::lowerAnsi(program.path("Pic\\Sub\\photo.bmp"))}));
    EXPECT_EQ(form.StatusBar.panelText(0), L"共有壁纸2张");
    EXPECT_FALSE(program.readFile("Filelist.txt")) << "start-up never writes the list file";
}

TEST(StartUpFolder, RemembersTheFolderFromImagesPath) {
    struct Case {
        std::string suffix;
        size_t found;
    } cases[] = {
        {"Elsewhere", 1},
        {"Elsewhere\\", 1},
        {"Elsewhere\n", 0},  // the line break is part of the path
        {"", 0},             // an empty file names no folder: nothing is scanned, nothing fails
    };
    for (const Case& c : cases) {
        ProgramFixture program;
        program.makeFolder("Elsewhere");
        program.writeBmp("Elsewhere\\x.bmp");
        program.makeFolder("Pic");
        // A decoy in the default folder. The cases expecting 0 would find 1 if start-up fell back
        // to Pic, and the others would find 2 if it scanned both folders.
        program.writeBmp("Pic\\not-this.bmp");
        program.writeFile("ImagesPath.txt", c.suffix.empty() ? "" : program.path(c.suffix));
        TForm1& form = program.start();
        EXPECT_EQ(static_cast<size_t>(form.FileList.count()), c.found) << c.suffix;
        EXPECT_TRUE(dialogs().errors().empty()) << c.suffix;
        EXPECT_TRUE(program.readFile("Set.ini")) << "start-up ran to its end";
    }
}

TEST_F(StartUp, ReadsTheSavedPeriod) {
    struct Case {
        std::string ini;
        std::string period;
    } cases[] = {
        {"[userinfo]\r\nTimer=60000\r\n", "60000"},
        {"[userinfo]\r\nOther=1\r\n", "25000"},
        {"[userinfo]\r\nTimer=soon\r\n", "soon"},
    };
    for (const Case& c : cases) {
        ProgramFixture fresh;
        fresh.writeFile("Set.ini", c.ini);
        EXPECT_EQ(fresh.start().Timer_BiZhiGengHuan_T.text(), c.period);
        EXPECT_EQ(fresh.readFile("Set.ini"), c.ini) << "reading leaves the file alone";
    }
}

TEST_F(StartUp, ScanErrorEndsTheSequenceAndTheWindowStillComesUp) {
    program.makeFolder("Pic");
    program.writeFile("Pic\\broken.jpg", "this is not a picture");
    TForm1& form = program.start();
    // ASSERT rather than EXPECT, because the next line indexes the first error and would read past
    // an empty list.
    ASSERT_EQ(dialogs().errors().size(), 1u);
    EXPECT_EQ(dialogs().errors()[0].substr(0, 12), L"JPEG error #");
    EXPECT_FALSE(program.readFile("Pic\\broken.bmp")) << "a failed conversion leaves no BMP behind";
    // Writing the wallpaper, writing Set.ini and setting the tool window style all come after the
    // scan, so its failure skips them.
    EXPECT_FALSE(program.readFile("Wallpaper.BMP"));
    EXPECT_FALSE(program.readFile("Set.ini"));
    EXPECT_FALSE(GetWindowLongA(winui::Application::instance().handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(winui::Application::instance().showMainForm());
    EXPECT_EQ(form.Timer_BiZhiGengHuan_T.text(), "25000");
}

TEST_F(StartUp, HiddenStartRotatesAtOnceAndRegistersThisCopy) {
    program.makeFolder("Pic");
    program.writeBmp("Pic\\a.bmp");
    // The value names another copy of the program. It still causes a hidden start, and start-up
    // then replaces it with this copy's quoted path.
    ProgramFixture::setRunValue("\"C:\\old place\\wallchanger.exe\"");
    TForm1& form = program.start();
    EXPECT_TRUE(dialogs().shown.empty());
    EXPECT_FALSE(winui::Application::instance().showMainForm());
    EXPECT_FALSE(form.ButtonStart.enabled());
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), program.path("Wallpaper.BMP"));
    EXPECT_TRUE(form.CheckBoxRun.checked());
    EXPECT_EQ(ProgramFixture::runValue(), "\"" + program.path("wallchanger.exe") + "\"");
    // The built-in wallpaper is up right after start-up; the first listed picture takes its place
    // once the virtual clock has moved on by 3000.
    virtualClock().advance(3000);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), program.path("Pic\\a.bmp"));
}

TEST_F(StartUp, HiddenStartWithAnEmptyListStartsNoRotation) {
    // Any non-empty text is enough for a hidden start; it need not be a path.
    ProgramFixture::setRunValue("x");
    TForm1& form = program.start();
    EXPECT_TRUE(dialogs().shown.empty()) << "no message for the empty list";
    EXPECT_TRUE(form.ButtonStart.enabled());
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic));
    EXPECT_TRUE(virtualClock().isRunning(form.TimerHideSysIco));
    EXPECT_TRUE(form.CheckBoxRun.checked());
    EXPECT_EQ(ProgramFixture::runValue(), "\"" + program.path("wallchanger.exe") + "\"");
}

TEST_F(StartUp, AutostartValueHoldingOnlyANulIsANormalStart) {
    ProgramFixture::setRunValue("");
    TForm1& form = program.start();
    EXPECT_TRUE(winui::Application::instance().showMainForm());
    EXPECT_FALSE(form.CheckBoxRun.checked());
    // The value is still there but empty. Had start-up removed it, runValue() would hold nothing,
    // as after a first start.
    EXPECT_EQ(ProgramFixture::runValue(), "");
}

TEST_F(StartUp, AutostartValueOfAnotherTypeIsReported) {
    // A number where a string is expected: the type error is reported, and start-up carries on as
    // a normal start with the box unchecked.
    ProgramFixture::setRunValueDword(1);
    TForm1& form = program.start();
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"Invalid data type for 'Muralis'"}));
    EXPECT_TRUE(winui::Application::instance().showMainForm());
    EXPECT_FALSE(form.CheckBoxRun.checked());
}

TEST_F(StartUp, HiddenStartWithABadPeriodStaysHiddenWithoutPeriodTicks) {
    program.makeFolder("Pic");
    program.writeBmp("Pic\\a.bmp");
    program.writeFile("Set.ini", "[userinfo]\r\nTimer=soon\r\n");
    ProgramFixture::setRunValue("\"C:\\old\\wallchanger.exe\"");
    TForm1& form = program.start();
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"'soon' is not a valid integer value."}));
    EXPECT_FALSE(winui::Application::instance().showMainForm());
    EXPECT_TRUE(virtualClock().isRunning(form.TimerHideSysIco));
    // The period text is turned into a number only when rotation starts. TimerMpic is already
    // running when that fails, but the period timer is not, and the steps after it are skipped:
    // the box stays unchecked and the old autostart value is not replaced.
    EXPECT_TRUE(virtualClock().isRunning(form.TimerMpic));
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_BiZhiGengHuan));
    EXPECT_FALSE(form.CheckBoxRun.checked());
    EXPECT_EQ(ProgramFixture::runValue(), "\"C:\\old\\wallchanger.exe\"");
}

}  // namespace
