/*
 * Checks the winui controls on real windows, and the picture loading and text conversion helpers
 * without one. The control tests share a fixture form as parent and act either through a control's
 * own methods, as program code does, or by messages sent to its handle, as user input does. The
 * path decides where an exception from an event handler ends up: with the caller of the method, or
 * in the error box. Those boxes go to a shared recorder, which is emptied before each control
 * test.
 */
#include "recording_dialogs.h"

#include "winui/application.h"
#include "winui/button.h"
#include "winui/edit.h"
#include "winui/error.h"
#include "winui/form.h"
#include "winui/image.h"
#include "winui/list_box.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include <memory>

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::dialogs().clear(); }
    // A fixture member outlives the controls local to a test body, so they are destroyed before
    // their parent.
    winui::Form form{winui::FormCreateArgs{.caption = L"Test", .clientWidth = 300, .clientHeight = 200}};
};

TEST_F(ControlsTest, EditRaisesChangeOnlyWhenTheTextReallyChanges) {
    winui::Edit edit(form.handle(), winui::EditCreateArgs{.bounds = {0, 0, 100, 20}});
    std::vector<std::string> seen;
    edit.onChange = [&] { seen.push_back(edit.text()); };
    // The first "5" raises an event, the second changes nothing, and "7" and the empty text raise
    // one each: three in all.
    edit.setText("5");
    edit.setText("5");
    edit.setText("7");
    edit.setText("");
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "7", ""}));
}

TEST_F(ControlsTest, ErrorsOfAChangeRaisedByTheProgramGoUpToTheCaller) {
    winui::Edit edit(form.handle(), winui::EditCreateArgs{.bounds = {0, 0, 100, 20}});
    edit.onChange = [] { throw winui::Error("chain failed"); };
    EXPECT_THROW(edit.setText("1"), winui::Error);
    EXPECT_EQ(edit.text(), "1") << "the new text is stored before the event runs";
    EXPECT_TRUE(testing_support::dialogs().errors().empty());
}

TEST_F(ControlsTest, UserTypingRaisesChangeThroughTheParent) {
    winui::Edit edit(form.handle(), winui::EditCreateArgs{.bounds = {0, 0, 100, 20}});
    int changes = 0;
    edit.onChange = [&] { ++changes; };
    // An edit control reports the change to its parent window, so the handler runs only if the
    // form passes the notification back to the control.
    SendMessageA(edit.handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("x"));
    EXPECT_EQ(changes, 1);
}

// A line appended to a log box starts a line of its own whatever the text ends with, a
// line the box wraps across its width included, and ends with its break.
TEST_F(ControlsTest, AppendedLineStartsALineOfItsOwn) {
    const std::string wrapped = "a line long enough to wrap in the narrow box many times over";
    struct Case {
        std::string before;
        std::string after;
    };
    // Only a full "\r\n" counts as a break. "old\r" therefore still gets one, giving "old\r\r\n",
    // while text already ending in "\r\n" gets no second one.
    for (const Case& c : {Case{"", "new\r\n"}, Case{"old\r\n", "old\r\nnew\r\n"}, Case{"old", "old\r\nnew\r\n"},
                          Case{"old\r", "old\r\r\nnew\r\n"}, Case{wrapped, wrapped + "\r\nnew\r\n"},
                          Case{wrapped + "\r\n", wrapped + "\r\nnew\r\n"}}) {
        SCOPED_TRACE(c.before);
        winui::Edit edit(form.handle(), winui::EditCreateArgs{.bounds = {0, 0, 60, 80}, .multiLine = true});
        edit.setText(c.before);
        edit.appendLine(L"new");
        EXPECT_EQ(edit.text(), c.after);
    }
}

TEST_F(ControlsTest, CheckBoxClickRunsOnEveryChangeOfState) {
    winui::CheckBox box(form.handle(), {0, 0, 100, 20}, L"box");
    std::vector<bool> states;
    box.onClick = [&] { states.push_back(box.checked()); };
    // The box starts unchecked, so this raises nothing. The next call raises true, its repeat
    // nothing, and the click toggles back to false.
    box.setChecked(false);
    box.setChecked(true);
    box.setChecked(true);
    SendMessageW(box.handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

TEST_F(ControlsTest, ListBoxReportsIndexesOutOfBounds) {
    winui::ListBox list(form.handle(), winui::ListBoxCreateArgs{.bounds = {0, 0, 100, 100}, .multiSelect = true});
    EXPECT_EQ(list.focusIndex(), -1);
    list.add("C:\\a.bmp");
    list.add("C:\\b.bmp");
    EXPECT_EQ(list.item(1), "C:\\b.bmp");
    // With two items the valid indexes are 0 and 1, so 2 is the first one outside.
    try {
        list.item(2);
        FAIL() << "no error";
    } catch (const winui::Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    list.clear();
    try {
        list.item(0);
        FAIL() << "no error";
    } catch (const winui::Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
}

TEST_F(ControlsTest, ListBoxKeepsAnsiTextAsIs) {
    winui::ListBox list(form.handle(), winui::ListBoxCreateArgs{.bounds = {0, 0, 100, 100}});
    const std::string path = "C:\\\xCD\xBC\xC6\xAC\\a.bmp";  // 图片 in the GBK code page
    list.add(path);
    // Compared byte for byte, so a lossy conversion on the way in or out would show.
    EXPECT_EQ(list.item(0), path);
}

TEST_F(ControlsTest, ErrorInAUserEventIsShownInTheErrorBox) {
    winui::Button button(form.handle(), {0, 0, 75, 25}, L"Go");
    button.onClick = [] { throw winui::Error("Button failed"); };
    SendMessageW(button.handle(), BM_CLICK, 0, 0);
    // The box adds a full stop to the exception's text.
    EXPECT_EQ(testing_support::dialogs().errors(), (std::vector<std::wstring>{L"Button failed."}));
}

TEST(PictureLoading, ErrorsNameTheExtensionOrTheFile) {
    // Without a dot the extension is empty, hence "(.)". The last path has a known extension, so
    // loading gets as far as opening the file.
    struct Case {
        std::string path;
        std::string startOfError;
    } cases[] = {
        {"C:\\pics\\xbmp", "Unknown picture file extension (.)"},
        {"C:\\pics\\a.gif", "Unknown picture file extension (.gif)"},
        {"C:\\no such folder\\a.bmp", "Cannot open file \"C:\\no such folder\\a.bmp\". "},
    };
    for (const Case& c : cases) {
        try {
            winui::loadPicture(c.path);
            ADD_FAILURE() << c.path;
        } catch (const winui::Error& e) {
            // Only the beginning is compared; the wording that follows it is left open.
            EXPECT_EQ(std::string(e.what()).substr(0, c.startOfError.size()), c.startOfError) << e.what();
        }
    }
}

TEST(TextConversion, ToIntTakesTheFrameworksNumberFormsAndNamesBadText) {
    // "$", "0x" and "x" introduce hexadecimal: 61A8 is 24576 + 256 + 160 + 8 = 25000. Hexadecimal
    // may fill all 32 bits, so $FFFFFFFF becomes -1.
    const std::pair<const char*, int> good[] = {
        {"25000", 25000},   {"  25000", 25000}, {"-1000", -1000},         {"+7", 7},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"$61A8", 25000}, {"0x10", 16},
        {"x1f", 31},        {"$FFFFFFFF", -1},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(winui::toInt(text), value) << text;
    // Leading spaces are accepted, but a leading tab or a trailing space is not. $100000000 needs
    // a 33rd bit.
    for (const char* bad : {"", " ", "abc", "12x", "2147483648", "-2147483649", "1.5", "25000 ", "25 000", "- 5",
                            "$", "0x", "$100000000", "\t5"}) {
        try {
            winui::toInt(bad);
            ADD_FAILURE() << bad;
        } catch (const winui::Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

TEST(TextConversion, LowerAnsiUsesTheSystemLocale) {
    EXPECT_EQ(winui::lowerAnsi("C:\\Pics\\Photo.JPG"), "c:\\pics\\photo.jpg");
    // The two bytes are one character and must be lowered as a pair.
    EXPECT_EQ(winui::lowerAnsi("\xA3\xC1"), "\xA3\xE1") << "full-width A in code page 936";
}

}  // namespace

namespace {

TEST(TextConversion, BackslashSearchSkipsTrailBytes) {
    const std::string trailBackslash = "D:\\\x81\x5C";  // a GBK character whose second byte is 0x5C
    EXPECT_FALSE(winui::endsWithAnsiChar(trailBackslash, '\\'));
    // The real backslash is at index 2; a search by single bytes would stop at the trail byte,
    // index 4.
    EXPECT_EQ(winui::findLastAnsiChar(trailBackslash, '\\'), 2u);
    EXPECT_TRUE(winui::endsWithAnsiChar("D:\\Pics\\", '\\'));
    EXPECT_FALSE(winui::endsWithAnsiChar("", '\\'));
}

}  // namespace
