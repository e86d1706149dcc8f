/*
 * Tests when the program changes the wallpaper and which picture it picks. Time comes from a
 * virtual clock, so a test clicks a button, advances the clock by exact milliseconds and looks at
 * what happened. Changes are detected through the registry: the Wallpaper value is overwritten
 * with a marker, and a marker that is gone means the program wrote. The first tests cover the
 * fixed sequence of draws and failing writes, with the desktop key taken away for a while; the
 * later ones cover the rotation without repeats and the tray's menu item.
 */
#include "program_fixture.h"

#include "winui/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::dialogs;
using testing_support::ProgramFixture;
using testing_support::virtualClock;

// Must differ from every listed picture's path, since written() and ShownPictures take any other
// value for a write by the program.
const char* const kUntouched = "untouched";

class Rotation : public ::testing::Test {
protected:
    // The pictures must exist before start(), which fills the list from Pic. The period is typed
    // in afterwards, and dialogs from the start-up are dropped so that tests see just their own.
    TForm1& startWithImages(int count, const std::string& period) {
        program.makeFolder("Pic");
        for (int i = 0; i < count; ++i) program.writeBmp("Pic\\img" + std::to_string(i) + ".bmp");
        TForm1& form = program.start();
        form.Timer_BiZhiGengHuan_T.setText(period);
        dialogs().clear();
        return form;
    }
    // Advances to the next moment and tells whether the wallpaper was written meanwhile.
    bool written(std::uint64_t ms) {
        // With the marker in place, writing the same picture again also counts as a write, which
        // comparing the paths before and after would miss.
        ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
        virtualClock().advance(ms);
        return ProgramFixture::desktopValue("Wallpaper") != kUntouched;
    }
    // GoogleTest builds a new Rotation object for each test, so each gets a fresh folder and its
    // own restoring of the registry.
    ProgramFixture program;
};

TEST_F(Rotation, TenImagesFollowTheFixedDrawsAndWriteOnlyOnRealChanges) {
    TForm1& form = startWithImages(10, "10000");
    form.ButtonStart.click();
    EXPECT_TRUE(written(3000)) << "first change";
    const int draws[] = {0, 0, 8, 2, 2, 6, 3, 1};
    // A draw equal to the one before writes nothing: ticks 2 and 5 repeat 0 and 2. Tick 1 does
    // write, although the first change has already set picture 0.
    const bool writes[] = {true, false, true, true, false, true, true, true};
    for (int tick = 0; tick < 8; ++tick) {
        // The period runs from Start, not from the first change: 3000 ms have passed already, so
        // the first tick at 10000 is 7000 away.
        EXPECT_EQ(written(tick == 0 ? 7000 : 10000), writes[tick]) << "tick " << tick + 1;
        EXPECT_EQ(form.LabeledEditRandom.text(), std::to_string(draws[tick])) << "tick " << tick + 1;
        EXPECT_EQ(form.piccount.text(), "10");
        EXPECT_EQ(form.suijipicFILE.text(), form.FileList.item(draws[tick]));
    }
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST_F(Rotation, StopAndStartDoNotRestartTheSequence) {
    TForm1& form = startWithImages(10, "1000");
    form.ButtonStart.click();
    virtualClock().advance(3000);  // ticks 1 to 3: 0, 0, 8
    form.ButtonStop.click();
    virtualClock().advance(10000);
    EXPECT_EQ(form.LabeledEditRandom.text(), "8");
    // The fixed draws begin 0, 0, 8, 2. Three were used before Stop, so the first tick after the
    // second Start takes the fourth, 2; a restarted sequence would show 0.
    form.ButtonStart.click();
    virtualClock().advance(1000);
    EXPECT_EQ(form.LabeledEditRandom.text(), "2");
}

// Two timers with separate counts: the first change stays due at 3000 although Start is clicked
// again at 2000, while the period starts afresh there and ticks at 2000 + 5000 = 7000.
TEST_F(Rotation, StartStopStartWithinTheFirstChangeKeepsOneFirstChange) {
    TForm1& form = startWithImages(3, "5000");
    form.ButtonStart.click();
    virtualClock().advance(1000);
    form.ButtonStop.click();
    virtualClock().advance(1000);
    form.ButtonStart.click();  // at 2000
    EXPECT_FALSE(written(999));
    EXPECT_TRUE(written(1)) << "the one first change, 3000 ms after the first Start";
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(0));
    // Moves from 3000 to 6999, one millisecond short of the tick.
    EXPECT_FALSE(written(3999)) << "the period counts from the second Start";
    ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
    virtualClock().advance(1);
    EXPECT_EQ(form.LabeledEditRandom.text(), "0");
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(0));
}

// Stop ends the period's timer but leaves the pending first change armed. It fires at 3000 and
// then disarms itself, so the following minute stays quiet.
TEST_F(Rotation, StopDuringTheFirstChangeStillLetsItHappenOnce) {
    TForm1& form = startWithImages(3, "5000");
    form.ButtonStart.click();
    form.ButtonStop.click();
    EXPECT_TRUE(written(3000));
    EXPECT_FALSE(written(60000));
}

TEST_F(Rotation, PeriodZeroGivesOnlyTheFirstChange) {
    TForm1& form = startWithImages(3, "0");
    form.ButtonStart.click();
    EXPECT_TRUE(written(3000));
    EXPECT_FALSE(written(100000));
    // The draw's number appears at a tick, so an empty field shows that no tick came.
    EXPECT_EQ(form.LabeledEditRandom.text(), "");
}

TEST_F(Rotation, NegativePeriodNeverTicksAndNeverSpins) {
    TForm1& form = startWithImages(3, "-1000");
    form.ButtonStart.click();
    EXPECT_TRUE(written(3000));
    // One whole day, 86,400,000 ms. That advance() returns at all also shows that the negative
    // period did not become a timer that is due again and again.
    EXPECT_FALSE(written(24ull * 3600 * 1000));
    EXPECT_EQ(form.LabeledEditRandom.text(), "");
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST_F(Rotation, PeriodWithTrailingBlankIsRefusedAfterTheFirstChangeIsArmed) {
    TForm1& form = startWithImages(3, "25000 ");
    // The guard turns the failed conversion into the error dialog checked below. The first change
    // is armed before the period is converted, so it stays pending although the click failed.
    winui::Application::instance().guard([&] { form.ButtonStart.click(); });
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"'25000 ' is not a valid integer value."}));
    EXPECT_TRUE(virtualClock().isRunning(form.TimerMpic)) << "the steps before the conversion have run";
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_BiZhiGengHuan));
}

TEST_F(Rotation, EmptiedListReportsOnceThenReloadsTheOldPreview) {
    TForm1& form = startWithImages(3, "1000");
    form.ButtonStart.click();
    // Draws depend on the length of the list: the third one is 2 for three pictures where ten give
    // 8.
    virtualClock().advance(3000);  // first change and ticks 1, 2 (0, 0), then tick 3 draws 2 at 3000
    ASSERT_EQ(form.LabeledEditRandom.text(), "2");
    const std::string picked = form.suijipicFILE.text();
    program.makeFolder("Empty");
    // The answer has to be queued before the click, because the folder dialog takes it while the
    // click is being handled.
    dialogs().folderAnswers.push_back(program.path("Empty"));
    form.Button_ADD.click();
    dialogs().clear();
    // A draw from the empty list still asks for item 0, which raises the index error. The picked
    // path keeps its old value, and the next tick passes without an error.
    EXPECT_FALSE(written(1000));
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"List index out of bounds (0)"}));
    EXPECT_EQ(form.suijipicFILE.text(), picked);
    dialogs().clear();
    EXPECT_FALSE(written(1000));
    EXPECT_TRUE(dialogs().errors().empty()) << "the preview comes back from the old path";
}

TEST_F(Rotation, EmptyListAtTheFirstChangeTellsTheUserAndDisarms) {
    TForm1& form = startWithImages(1, "0");
    form.ButtonStart.click();
    // Cleared after Start, so the list is empty just when the first change comes due. Unlike a
    // tick, which reports an index error, this ends in a message to the user.
    form.FileList.clear();
    virtualClock().advance(3000);
    EXPECT_EQ(dialogs().messages(), (std::vector<std::wstring>{L"壁纸文件列表不能为空"}));
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic));
}

// While the desktop key is missing every wallpaper write fails.
class MissingDesktopKey {
public:
    MissingDesktopKey() {
        // The backup has to be complete before the key is deleted. While the key is gone,
        // setDesktopValue() and written() must not be called: they create the key anew, and the
        // program's writes would succeed again.
        RegCopyTreeA(HKEY_CURRENT_USER, "Control Panel\\Desktop", backup());
        RegDeleteTreeA(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    }
    // Has to run before the ProgramFixture is destroyed, which writes its saved values into this
    // key. As a local of the test body or an inner block, the object is gone by then.
    ~MissingDesktopKey() {
        HKEY desktop;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &desktop,
                        nullptr);
        // Without a subkey name the whole backup is copied, values and subkeys alike. The backup
        // is deleted after this, once both handles are closed.
        RegCopyTreeA(backup_, nullptr, desktop);
        RegCloseKey(desktop);
        RegCloseKey(backup_);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\WallchangerTestBackup");
    }

private:
    HKEY backup() {
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\WallchangerTestBackup", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &backup_, nullptr);
        return backup_;
    }
    HKEY backup_ = nullptr;
};

// Start first disables its button, then writes the wallpaper settings, then arms the timers. A
// failure at the write therefore leaves the button disabled and both timers stopped.
TEST_F(Rotation, FailingStartArmsNoTimer) {
    TForm1& form = startWithImages(2, "1000");
    MissingDesktopKey missing;
    winui::Application::instance().guard([&] { form.ButtonStart.click(); });
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"Failed to set data for 'TileWallPaper'"}));
    EXPECT_FALSE(form.ButtonStart.enabled());
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic));
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_BiZhiGengHuan));
}

TEST_F(Rotation, FailingFirstChangeIsRetriedEvery3000MsUntilItSucceeds) {
    TForm1& form = startWithImages(2, "0");
    // Clicked while the key still exists, since otherwise Start itself would fail and arm nothing.
    form.ButtonStart.click();
    {
        MissingDesktopKey missing;
        form.ButtonStop.click();
        // Tries at 3000, 6000 and 9000 fail, one error each. A failed try leaves the timer
        // running, and the one at 12000, with the key back, succeeds and stops it.
        virtualClock().advance(9000);
        EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>(3, L"Failed to set data for 'TileWallPaper'")));
        EXPECT_TRUE(virtualClock().isRunning(form.TimerMpic));
    }
    EXPECT_TRUE(written(3000));
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(0));
    EXPECT_FALSE(virtualClock().isRunning(form.TimerMpic));
}

TEST_F(Rotation, FailingPickIsNotRetriedForTheSameDraw) {
    TForm1& form = startWithImages(10, "1000");
    form.ButtonStart.click();
    virtualClock().advance(3000);  // first change, ticks 1 and 2 draw 0, tick 3 draws 8 at 3000
    {
        MissingDesktopKey missing;
        virtualClock().advance(1000);  // tick 4 draws 2 and fails
    }
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"Failed to set data for 'TileWallPaper'"}));
    EXPECT_EQ(form.LabeledEditRandom.text(), "2");
    // The key is back by now, so a write would work. None comes because the fifth draw equals the
    // fourth, even though the fourth never reached the desktop.
    EXPECT_FALSE(written(1000)) << "tick 5 draws 2 again and changes nothing";
}

// --- the rotation without repeats, and the tray's "下一张" ----------------------------------

// The pictures shown, by their place in the list, as the wallpaper names them.
class ShownPictures {
public:
    // Keeps a reference, so the form must outlive this object.
    explicit ShownPictures(TForm1& form) : form_(form) {}
    // Call once after each expected change. Putting the marker back means that a step without a
    // write adds nothing, so the size of `shown` also counts the changes. The list must not hold a
    // path twice, or one change would be recorded twice.
    void record() {
        const std::string wallpaper = ProgramFixture::desktopValue("Wallpaper");
        for (int i = 0; i < form_.FileList.count(); ++i)
            if (form_.FileList.item(i) == wallpaper) shown.push_back(i);
        ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
    }
    std::vector<int> shown;

private:
    TForm1& form_;
};

// True when `round` holds each of 0 to n-1 exactly once. Sorting a copy makes place i hold i: {2,
// 0, 1} passes for n = 3, while {0, 0, 2} fails at place 1. Too short a round fails inside the
// loop, too long a one at the final comparison.
bool isRoundOf(std::vector<int> round, int n) {
    std::sort(round.begin(), round.end());
    for (int i = 0; i < n; ++i)
        if (i >= static_cast<int>(round.size()) || round[i] != i) return false;
    return static_cast<int>(round.size()) == n;
}

// A program started with `setIni` as its Set.ini, ten pictures and a 5000 ms period.
TForm1& startWithTen(ProgramFixture& program, const std::string& setIni) {
    program.makeFolder("Pic");
    for (int i = 0; i < 10; ++i) program.writeBmp("Pic\\img" + std::to_string(i) + ".bmp");
    // Written before start(), which reads the setting from it.
    program.writeFile("Set.ini", setIni);
    TForm1& form = program.start();
    form.Timer_BiZhiGengHuan_T.setText("5000");
    dialogs().clear();
    return form;
}

const char* const kNoRepeatOn = "[userinfo]\r\nNoRepeat=1\r\n";

// Started with NoRepeat=1: the first change at 3000 ms, then the ticks of the period,
// `changes` in all, each recorded.
std::vector<int> startNoRepeatAndRecord(ProgramFixture& program, int changes) {
    TForm1& form = startWithTen(program, kNoRepeatOn);
    EXPECT_TRUE(form.CheckBoxNoRepeat.checked());
    ShownPictures pictures(form);
    form.ButtonStart.click();
    // Removes the wallpaper that was set before the first change, so that it cannot be recorded as
    // one.
    ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
    for (int i = 0; i < changes; ++i) {
        // One change per step: the first at 3000, the first tick 2000 later at 5000, then one
        // every 5000.
        virtualClock().advance(i == 0 ? 3000 : i == 1 ? 2000 : 5000);
        pictures.record();
    }
    return pictures.shown;
}

TEST(NoRepeat, EveryPictureShowsOnceARoundFromTheFirstChangeAndNoneTwiceInARow) {
    ProgramFixture program;
    const std::vector<int> shown = startNoRepeatAndRecord(program, 30);
    ASSERT_EQ(shown.size(), 30u) << "every change wrote one listed picture";
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(isRoundOf({shown.begin() + 10 * round, shown.begin() + 10 * (round + 1)}, 10)) << round;
    }
    // Within a round a repeat is already excluded, so this adds the seams: picture 10 against 9,
    // and 20 against 19.
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST(NoRepeat, EachStartShowsItsOwnOrder) {
    std::vector<int> orders[2];
    // Each fixture ends before the next begins, so the two orders come from two separate starts of
    // the program.
    for (auto& order : orders) {
        ProgramFixture program;
        order = startNoRepeatAndRecord(program, 10);
        ASSERT_TRUE(isRoundOf(order, 10));
    }
    EXPECT_NE(orders[0], orders[1]) << "one chance in 3.6 million of failing by luck";
}

TEST(NoRepeat, ANewListFromBrowseBeginsANewRound) {
    ProgramFixture program;
    TForm1& form = startWithTen(program, kNoRepeatOn);
    form.ButtonStart.click();
    virtualClock().advance(3000 + 2000 + 5000);  // the first change and two ticks
    // The same folder again, so the list has the same ten pictures and just the round can differ.
    // Three of the old round are shown; carrying on would give its other seven and then three
    // more, which could repeat some of them.
    dialogs().folderAnswers.push_back(program.path("Pic"));
    form.Button_ADD.click();
    ASSERT_EQ(form.FileList.count(), 10);
    ShownPictures pictures(form);
    ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
    for (int i = 0; i < 10; ++i) {
        virtualClock().advance(5000);
        pictures.record();
    }
    EXPECT_TRUE(isRoundOf(pictures.shown, 10)) << "the rest of the old round would have come first";
}

TEST(NoRepeat, OffOrUnreadableKeepsTheFixedDraws) {
    // A value that is not a number, such as "yes", counts as off.
    for (const char* setIni : {"", "[userinfo]\r\nNoRepeat=0\r\n", "[userinfo]\r\nNoRepeat=yes\r\n"}) {
        ProgramFixture program;
        TForm1& form = startWithTen(program, setIni);
        EXPECT_FALSE(form.CheckBoxNoRepeat.checked()) << setIni;
        form.ButtonStart.click();
        virtualClock().advance(3000);
        EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(0)) << setIni;
        std::vector<std::string> draws;
        for (int tick = 0; tick < 6; ++tick) {
            // The first change has used 3000 of the first 5000 ms, so tick 1 is 2000 away.
            virtualClock().advance(tick == 0 ? 2000 : 5000);
            draws.push_back(form.LabeledEditRandom.text());
        }
        EXPECT_EQ(draws, (std::vector<std::string>{"0", "0", "8", "2", "2", "6"})) << setIni;
    }
}

TEST(NoRepeat, TheSettingsPageBoxIsSavedWithThePeriod) {
    ProgramFixture program;
    TForm1& form = program.start();
    EXPECT_EQ(form.CheckBoxNoRepeat.caption(), L"每张壁纸都显示一遍后再重复");
    EXPECT_EQ(GetParent(form.CheckBoxNoRepeat.handle()), form.GroupBox1.handle()) << "beside the period";
    form.Timer_BiZhiGengHuan_T.setText("60000");
    form.CheckBoxNoRepeat.setChecked(true);
    form.Button10.click();
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=60000\r\nNoRepeat=1\r\n");
    form.CheckBoxNoRepeat.setChecked(false);
    form.Button10.click();
    // Once the setting has been saved, turning it off writes 0 and keeps the line.
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=60000\r\nNoRepeat=0\r\n");
    EXPECT_EQ(dialogs().messages(), (std::vector<std::wstring>(2, L"配置选项保存成功!")));
}

// --- the tray's "下一张" -------------------------------------------------------------------

TEST(NextWallpaper, DrawsByTheFixedRuleNowAndLeavesThePeriodsCountdown) {
    ProgramFixture program;
    TForm1& form = startWithTen(program, "");
    form.Timer_BiZhiGengHuan_T.setText("10000");
    form.ButtonStart.click();
    virtualClock().advance(5000);
    for (int click = 0; click < 3; ++click) form.PopupMenu1.click(TForm1::NextWallpaper);  // draws 0, 0, 8
    EXPECT_EQ(form.LabeledEditRandom.text(), "8");
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(8));
    ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
    // The clock goes from 5000 to 9999. Had a menu click restarted the period, the tick would come
    // at 15000 and not at 10000.
    virtualClock().advance(4999);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), kUntouched) << "no tick before its time";
    virtualClock().advance(1);
    EXPECT_EQ(form.LabeledEditRandom.text(), "2") << "the tick at 10000 ms takes the draw after the menu's";
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(2));
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST(NextWallpaper, CountsInTheRoundWithoutRepeats) {
    ProgramFixture program;
    TForm1& form = startWithTen(program, kNoRepeatOn);
    ShownPictures pictures(form);
    form.ButtonStart.click();
    ProgramFixture::setDesktopValue("Wallpaper", kUntouched);
    virtualClock().advance(3000);
    pictures.record();
    // The first change counts as one of the ten, so nine clicks complete the round. The clock
    // stands still meanwhile, so no tick mixes in.
    for (int click = 0; click < 9; ++click) {
        form.PopupMenu1.click(TForm1::NextWallpaper);
        pictures.record();
    }
    EXPECT_TRUE(isRoundOf(pictures.shown, 10));
}

TEST(NextWallpaper, WithAnEmptyListTellsTheUser) {
    ProgramFixture program;
    // No Pic folder was made, so the list is empty from the start.
    TForm1& form = program.start();
    dialogs().clear();
    winui::Application::instance().guard([&] { form.PopupMenu1.click(TForm1::NextWallpaper); });
    EXPECT_EQ(dialogs().messages(), (std::vector<std::wstring>{L"壁纸文件列表不能为空"}));
    EXPECT_TRUE(dialogs().errors().empty());
}

}  // namespace
