/*
 * Runs the started main form through its buttons, check box, list and timers, and checks what each
 * command leaves behind: desktop values, the program's text and ini files, and the dialogs shown.
 * Images are written to the program folder before the start, so that the form lists them. Dialog
 * answers are queued before the click that opens the dialog, and timers come due as a test
 * advances the virtual clock. An exception from a handler is recorded as an error dialog when the
 * click runs inside the application's guard.
 */
#include "probe_report.h"
#include "program_fixture.h"

#include "winui/application.h"
#include "winui/screen_cursor.h"
#include "winui/text.h"

#include <gtest/gtest.h>

namespace {

using testing_support::dialogs;
using testing_support::ProgramFixture;
using testing_support::virtualClock;

class Commands : public ::testing::Test {
protected:
    // Writes the images before the start so that the new form lists them, then empties the dialog
    // record, so a test's dialog checks cover its own commands and nothing from the start.
    TForm1& startWithImages(int count) {
        program.makeFolder("Pic");
        for (int i = 0; i < count; ++i) program.writeBmp("Pic\\img" + std::to_string(i) + ".bmp");
        TForm1& form = program.start();
        dialogs().clear();
        return form;
    }
    ProgramFixture program;
};

TEST_F(Commands, StartOnAnEmptyListOnlyTellsTheUser) {
    TForm1& form = program.start();
    ProgramFixture::setDesktopValue("Wallpaper", "before");
    form.ButtonStart.click();
    EXPECT_EQ(dialogs().messages(), (std::vector<std::wstring>{L"壁纸文件列表不能为空"}));
    EXPECT_TRUE(form.ButtonStart.enabled());
    EXPECT_TRUE(form.ButtonStop.enabled());
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), "before");
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic));
}

TEST_F(Commands, StopBeforeAnyStartOnlyDisablesStop) {
    TForm1& form = startWithImages(1);
    form.ButtonStop.click();
    EXPECT_TRUE(form.ButtonStart.enabled());
    EXPECT_FALSE(form.ButtonStop.enabled());
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_BiZhiGengHuan));
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic));
}

TEST_F(Commands, StartAppliesTheBuiltInWallpaperThenTheFirstImage) {
    TForm1& form = startWithImages(2);
    // The opposite of the expected value, so the later 0 can only come from the start command.
    ProgramFixture::setDesktopValue("TileWallPaper", "1");
    form.ButtonStart.click();
    EXPECT_FALSE(form.ButtonStart.enabled());
    EXPECT_TRUE(form.ButtonStop.enabled());
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), program.path("Wallpaper.BMP"));
    EXPECT_EQ(ProgramFixture::desktopValue("TileWallPaper"), "0");
    // The first change is due 3000 ms after the click: at 2999 ms the built-in picture must still
    // stand, and one more millisecond brings the first listed image.
    virtualClock().advance(2999);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), program.path("Wallpaper.BMP"));
    virtualClock().advance(1);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(0));
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic)) << "the first change is one-shot";
    EXPECT_FALSE(form.TimerMpic.enabled());
    EXPECT_EQ(form.TimerMpic.interval(), 0u);
}

TEST_F(Commands, StartWithABadPeriodLeavesThePeriodTimerStoppedUntilRestarted) {
    TForm1& form = startWithImages(1);
    form.Timer_BiZhiGengHuan_T.setText("12abc");
    // The period text is converted after Start has been disabled and the first-change timer set
    // going, so the failed conversion leaves those two steps done. The guard turns the exception
    // into the recorded error dialog; without it the exception would end the test.
    winui::Application::instance().guard([&] { form.ButtonStart.click(); });
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"'12abc' is not a valid integer value."}));
    EXPECT_FALSE(form.ButtonStart.enabled());
    EXPECT_TRUE(virtualClock().isRunning(form.TimerMpic));
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_BiZhiGengHuan));
    form.ButtonStop.click();
    form.Timer_BiZhiGengHuan_T.setText("5000");
    form.ButtonStart.click();
    EXPECT_TRUE(virtualClock().isRunning(form.Timer_BiZhiGengHuan));
}

TEST_F(Commands, ChoosingAnImageAppliesAndPreviewsIt) {
    TForm1& form = startWithImages(3);
    ProgramFixture::setDesktopValue("Wallpaper", "before");
    // Selecting by message is no user click, so the handler is called by hand. It goes by the
    // caret, which is why the caret is moved along with the selection.
    SendMessageA(form.FileList.handle(), LB_SETSEL, TRUE, 1);
    SendMessageA(form.FileList.handle(), LB_SETCARETINDEX, 1, FALSE);
    form.FileListClick();
    const std::string item = form.FileList.item(1);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), item);
    EXPECT_EQ(form.FilePath.text(), winui::lowerAnsi(item));
    EXPECT_EQ(form.StatusBar.panelText(1), winui::wideFromAnsi(item));
    EXPECT_TRUE(dialogs().errors().empty());
}

TEST_F(Commands, CtrlClickThatDeselectsStillAppliesTheFocusItem) {
    TForm1& form = startWithImages(3);
    HWND list = form.FileList.handle();
    RECT rect;
    // The rectangle is in the list's client coordinates, as mouse messages expect, and two pixels
    // in from its corner is a point inside the third item.
    SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect));
    LPARAM at = MAKELPARAM(rect.left + 2, rect.top + 2);
    // The first click selects the item and the second deselects it, so the loop ends with the
    // third item unselected and the marker value on the desktop.
    for (int click = 0; click < 2; ++click) {
        SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
        SendMessageA(list, WM_LBUTTONUP, MK_CONTROL, at);
        ProgramFixture::setDesktopValue("Wallpaper", "between");
        if (click == 0) continue;
        // The second ctrl-click has taken the item out of the selection...
        EXPECT_EQ(SendMessageA(list, LB_GETSEL, 2, 0), 0);
    }
    // ...and the handler that ran for it applied it all the same.
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
    SendMessageA(list, WM_LBUTTONUP, MK_CONTROL, at);
    EXPECT_EQ(SendMessageA(list, LB_GETSEL, 2, 0), 1);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(2));
    // Overwrites what the selecting click applied; only then does finding item 2 again prove that
    // the deselecting click wrote it.
    ProgramFixture::setDesktopValue("Wallpaper", "between");
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
    SendMessageA(list, WM_LBUTTONUP, MK_CONTROL, at);
    EXPECT_EQ(SendMessageA(list, LB_GETSEL, 2, 0), 0);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(2));
}

TEST_F(Commands, ChoosingAVanishedImageStillWritesItThenFailsThePreview) {
    TForm1& form = startWithImages(1);
    const std::string item = form.FileList.item(0);
    // The list still holds the path after the file is gone, so the handler gets as far as writing
    // the desktop value and the status text before the preview fails to open the file.
    DeleteFileA(item.c_str());
    SendMessageA(form.FileList.handle(), LB_SETCARETINDEX, 0, FALSE);
    winui::Application::instance().guard([&] { form.FileListClick(); });
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), item);
    EXPECT_EQ(form.StatusBar.panelText(1), winui::wideFromAnsi(item));
    ASSERT_EQ(dialogs().errors().size(), 1u);
    EXPECT_EQ(dialogs().errors()[0].substr(0, 17), L"Cannot open file ");
}

TEST_F(Commands, SavingThePeriodWritesSetIniButLeavesTheRunningPeriod) {
    TForm1& form = startWithImages(1);
    form.Timer_BiZhiGengHuan_T.setText("1000");
    form.ButtonStart.click();
    // Changed while the timer runs at 1000 ms: saving takes the text box to the file, and the
    // running interval is not touched.
    form.Timer_BiZhiGengHuan_T.setText("60000");
    form.Button10.click();
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=60000\r\n");
    EXPECT_EQ(dialogs().messages(), (std::vector<std::wstring>{L"配置选项保存成功!"}));
    EXPECT_EQ(form.Timer_BiZhiGengHuan.interval(), 1000u);
}

TEST_F(Commands, SaveFailureIsReportedWithoutTheSuccessMessage) {
    TForm1& form = program.start();
    DeleteFileA(program.path("Set.ini").c_str());
    // A folder in the file's place makes the write fail. The file has to go first, since the two
    // cannot share a name.
    program.makeFolder("Set.ini");
    dialogs().clear();
    winui::Application::instance().guard([&] { form.Button10.click(); });
    EXPECT_TRUE(dialogs().messages().empty());
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{winui::wideFromAnsi("Unable to write to " + program.path("Set.ini") + ".")}));
}

TEST_F(Commands, AutostartBoxWritesAndDeletesTheRunValue) {
    TForm1& form = program.start();
    for (int round = 0; round < 2; ++round) {
        form.CheckBoxRun.setChecked(true);
        EXPECT_EQ(ProgramFixture::runValue(), "\"" + program.path("wallchanger.exe") + "\"");
        form.CheckBoxRun.setChecked(false);
        EXPECT_FALSE(ProgramFixture::runValue());
    }
}

TEST_F(Commands, CancellingTheFolderBrowserChangesNothing) {
    TForm1& form = startWithImages(2);
    // An empty optional plays the user pressing Cancel. Neither text file exists before the click,
    // so their absence afterwards shows that no folder was remembered and no list saved.
    dialogs().folderAnswers.push_back(std::nullopt);
    form.Button_ADD.click();
    EXPECT_EQ(form.FileList.count(), 2);
    EXPECT_FALSE(program.readFile("ImagesPath.txt"));
    EXPECT_FALSE(program.readFile("Filelist.txt"));
    EXPECT_EQ(dialogs().shown.at(0).text, L"选择文件夹");
}

TEST_F(Commands, ChoosingAFolderRemembersItAndListsItsImages) {
    TForm1& form = startWithImages(2);
    program.makeFolder("Chosen\\Deeper");
    program.writeBmp("Chosen\\Deeper\\b.bmp");
    program.writeBmp("Chosen\\a.bmp");
    program.makeFolder("Empty");
    dialogs().folderAnswers.push_back(program.path("Chosen"));
    form.Button_ADD.click();
    EXPECT_EQ(program.readFile("ImagesPath.txt"), program.path("Chosen"));
    const std::vector<std::string> expected{program.path("Chosen\\a.bmp"), program.path("Chosen\\Deeper\\b.bmp")};
    EXPECT_EQ(form.FileList.items(), expected);
    EXPECT_EQ(program.readFile("Filelist.txt"), expected[0] + "\r\n" + expected[1] + "\r\n");
    EXPECT_EQ(form.StatusBar.panelText(0), L"共2张壁纸");
    EXPECT_FALSE(winui::screenCursorBusy());

    dialogs().folderAnswers.push_back(program.path("Empty"));
    form.Button_ADD.click();
    EXPECT_EQ(form.FileList.count(), 0);
    // The list file is there with no content, which differs from no file at all: readFile would
    // then return an empty optional.
    EXPECT_EQ(program.readFile("Filelist.txt"), "");
    EXPECT_EQ(program.readFile("ImagesPath.txt"), program.path("Empty"));
}

// Breadth first, the root's image is listed before the walk reaches the broken JPEG one
// folder down, and the folder below that is never reached.
TEST_F(Commands, ScanErrorOfTheFolderCommandKeepsWhatWasFound) {
    TForm1& form = startWithImages(1);
    program.makeFolder("Chosen\\Sub\\Deeper");
    program.writeBmp("Chosen\\a.bmp");
    program.writeFile("Chosen\\Sub\\b.jpg", "not a jpeg");
    program.writeBmp("Chosen\\Sub\\Deeper\\c.bmp");
    dialogs().folderAnswers.push_back(program.path("Chosen"));
    winui::Application::instance().guard([&] { form.Button_ADD.click(); });
    ASSERT_EQ(dialogs().errors().size(), 1u);
    EXPECT_EQ(dialogs().errors()[0].substr(0, 12), L"JPEG error #");
    // The folder is remembered before the scan and the list is saved after it, so a failing scan
    // leaves the first file and not the second.
    EXPECT_EQ(program.readFile("ImagesPath.txt"), program.path("Chosen"));
    EXPECT_FALSE(program.readFile("Filelist.txt"));
    EXPECT_FALSE(program.readFile("Chosen\\Sub\\b.bmp"));
    EXPECT_FALSE(winui::screenCursorBusy());
    // The scan words the count differently, as 共1张壁纸, so this wording is still the one from the
    // start.
    EXPECT_EQ(form.StatusBar.panelText(0), L"共有壁纸1张") << "the count is not updated by a failed scan";
    EXPECT_EQ(form.FileList.items(), std::vector<std::string>{program.path("Chosen\\a.bmp")})
        << "the list was cleared, then kept what the scan found before the failure";
}

TEST_F(Commands, FirstChangeCanComeWhileTheFolderBrowserIsOpen) {
    TForm1& form = startWithImages(1);
    const std::string first = form.FileList.item(0);
    form.ButtonStart.click();
    program.makeFolder("Empty");
    dialogs().folderAnswers.push_back(program.path("Empty"));
    // Runs while the folder browser is up. Three seconds are enough for the pending first change,
    // which must use the old list, as choosing the empty folder clears it afterwards.
    dialogs().duringBrowse = [] { virtualClock().advance(3000); };
    form.Button_ADD.click();
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), first);
    EXPECT_TRUE(dialogs().messages().empty());
}

// A file of the build tree as Wine's drive Z: shows it.
std::string windowsPath(std::string unixPath) {
    for (char& c : unixPath)
        if (c == '/') c = '\\';
    return "Z:" + unixPath;
}

TEST_F(Commands, UpdaterStartsFromTheProgramFolderAndIsSilentlySkippedWhenMissing) {
    TForm1& form = program.start();
    form.Button1.click();
    EXPECT_TRUE(dialogs().shown.empty()) << "no updater, no word";

    ASSERT_TRUE(CopyFileA(windowsPath(START_PROBE_EXE).c_str(), program.path("update.exe").c_str(), FALSE));
    form.Button1.click();
    std::optional<std::string> report;
    // Another process writes the report, so it is polled up to 200 times with 50 ms between tries,
    // about 10 seconds at most.
    for (int i = 0; i < 200 && !report; ++i, Sleep(50)) report = probeReport(program.folder());
    ASSERT_TRUE(report) << "update.exe was not started";
    // program.folder() ends in a backslash, which the report's folder line does not have.
    std::string folder = program.folder();
    folder.pop_back();
    EXPECT_EQ(*report, folder + "\r\n\"" + program.path("update.exe") + "\"\r\n" + std::to_string(SW_SHOW));
    EXPECT_TRUE(dialogs().shown.empty());
}

}  // namespace
