/*
 * Tests the timer on a virtual clock, and the path an error takes from a handler to the error box.
 * The fixture's handler records each tick as milliseconds since the start of the test. Error boxes
 * are recorded instead of shown, so tests can compare their texts; that record is shared and has
 * to be cleared before a test relies on it.
 */
#include "recording_dialogs.h"

#include "winui/application.h"
#include "winui/error.h"
#include "winui/timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::dialogs;
using testing_support::virtualClock;

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs().clear();
        timer.setOnTimer([this] { ticks.push_back(virtualClock().now() - start); });
        start = virtualClock().now();
    }
    void advance(std::uint64_t ms) { virtualClock().advance(ms); }

    winui::Timer timer;
    std::vector<std::uint64_t> ticks;
    std::uint64_t start = 0;
};

TEST_F(TimerTest, CreatedDisarmedAndFiresOnlyWhenEnabledWithInterval) {
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.interval(), 0u);
    timer.setEnabled(true);
    advance(10000);
    EXPECT_TRUE(ticks.empty()) << "enabled with interval 0 must not fire";
    timer.setEnabled(false);
    timer.setInterval(1000);
    advance(10000);
    EXPECT_TRUE(ticks.empty()) << "disabled must not fire";
    // The countdown begins here, at 20000, so 3500 ms hold three ticks and leave 500 ms over.
    timer.setEnabled(true);
    advance(3500);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{21000, 22000, 23000}));
}

TEST_F(TimerTest, WithoutHandlerNothingFires) {
    winui::Timer bare;
    bare.setEnabled(true);
    bare.setInterval(100);
    // Asks the clock itself, because a timer that ran without a handler would leave no other
    // trace.
    EXPECT_FALSE(virtualClock().isRunning(bare));
}

TEST_F(TimerTest, SettingTheSameValueKeepsTheCountdown) {
    timer.setEnabled(true);
    timer.setInterval(3000);
    advance(2000);
    // Had these calls restarted the countdown at 2000, the tick would come at 5000 instead of
    // 3000.
    timer.setEnabled(true);
    timer.setInterval(3000);
    advance(1000);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{3000}));
}

TEST_F(TimerTest, ChangingAValueRestartsTheCountdown) {
    timer.setEnabled(true);
    timer.setInterval(3000);
    advance(2000);
    // Going to 2999 and back counts as two changes even though the interval ends as it began, so
    // the countdown starts anew at 2000 and ends at 5000.
    timer.setInterval(2999);
    timer.setInterval(3000);
    advance(2999);
    EXPECT_TRUE(ticks.empty());
    advance(1);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{5000}));
    timer.setEnabled(false);
    timer.setEnabled(true);
    advance(3000);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{5000, 8000}));
}

TEST_F(TimerTest, AnErrorInATickShowsTheErrorBoxAndTheTimerGoesOn) {
    int calls = 0;
    timer.setOnTimer([&] {
        ++calls;
        // The exception must be caught on its way out of each tick; all three ticks, at 100, 200
        // and 300, still happen and each gives its own box.
        throw winui::Error("Tick failed");
    });
    timer.setEnabled(true);
    timer.setInterval(100);
    advance(300);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>(3, L"Tick failed.")));
}

TEST_F(TimerTest, OutOfRangeIntervalIsClampedNotBusy) {
    timer.setEnabled(true);
    // The cast wraps to 4294966296, which is held to the longest interval Windows timers accept,
    // 0x7FFFFFFF ms. The tick therefore comes at exactly that time and not one millisecond
    // earlier.
    timer.setInterval(static_cast<std::uint32_t>(-1000));
    advance(0x7FFFFFFEull);
    EXPECT_TRUE(ticks.empty());
    advance(1);
    EXPECT_EQ(ticks.size(), 1u);
}

// The last character decides, by its code: the quote, the closing bracket and the exclamation mark
// come before the dot and get nothing, while the slash comes right after it and gets one. Empty
// text stays empty.
TEST(ErrorBoxText, FullStopAddedOnlyAfterCharactersSortingAfterTheDot) {
    struct Case {
        const char* message;
        const wchar_t* shown;
    } cases[] = {
        {"JPEG error #42", L"JPEG error #42."},
        {"Failed to set data for 'TileWallPaper'", L"Failed to set data for 'TileWallPaper'"},
        {"List index out of bounds (0)", L"List index out of bounds (0)"},
        {"Already a sentence.", L"Already a sentence."},
        {"Ends with a slash/", L"Ends with a slash/."},
        {"Stop!", L"Stop!"},
        {"创建快捷方式失败", L"创建快捷方式失败."},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(winui::errorBoxText(c.message), c.shown) << c.message;
}

TEST(ApplicationGuard, ErrorsEscapingAHandlerReachTheErrorBoxAndTheProgramGoesOn) {
    dialogs().clear();
    bool after = false;
    winui::Application::instance().guard([] { throw winui::Error("Something broke"); });
    // A thrown value that is no exception object carries no text, so a fixed message stands in for
    // it.
    winui::Application::instance().guard([] { throw 42; });
    winui::Application::instance().guard([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_EQ(dialogs().errors(), (std::vector<std::wstring>{L"Something broke.", L"Unknown error."}));
}

}  // namespace
