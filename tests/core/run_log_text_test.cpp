/*
 * Checks the two text steps of a run log: runLogLine turns a message into one stamped line, and
 * runLogKept picks how much of the old text may stay when more bytes are added. The line tests
 * pass GBK lead bytes, because cleaning and cutting must treat a double-byte character as one
 * unit. The keeping tests work out by hand which whole lines fit.
 */
#include "core/run_log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::runLogKept;
using core::runLogLine;

// Month, day, hour, minute and second have one digit each, so the expected stamp also proves the
// padding with zeros.
const core::LocalTime kMorning{2026, 3, 7, 9, 5, 0};
const core::LeadBytes& gbk() { return core::codePage936LeadBytes; }

TEST(RunLogLine, StartsWithTheLocalDateAndTimeAndEndsWithCrLf) {
    EXPECT_EQ(runLogLine(kMorning, "\xd5\xfd\xd4\xda\xb3\xf5\xca\xbc\xbb\xaf...", gbk()),
              "2026-03-07 09:05:00 \xd5\xfd\xd4\xda\xb3\xf5\xca\xbc\xbb\xaf...\r\n");
    // With no text the blank after the time still stands, so the stamp has the same width on each
    // line.
    EXPECT_EQ(runLogLine(core::LocalTime{2027, 12, 31, 23, 59, 58}, "", gbk()), "2027-12-31 23:59:58 \r\n");
}

TEST(RunLogLine, LineBreaksInTheTextBecomeOneBlankAndNoneEndsIt) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"Cannot open file \"a\". Access denied.\r\n", "Cannot open file \"a\". Access denied."},
        {"first\r\n\r\nsecond\nthird\rfourth", "first second third fourth"},
        {"\r\n", ""},
    };
    // A run of line-break bytes counts once: the four bytes of "\r\n\r\n" become one blank, and a
    // run at the end becomes nothing.
    for (const Case& c : cases)
        EXPECT_EQ(runLogLine(kMorning, c.text, gbk()), "2026-03-07 09:05:00 " + std::string(c.line) + "\r\n") << c.text;
}

TEST(RunLogLine, ControlCharactersButTabBecomeQuestionMarks) {
    struct Case {
        // A std::string rather than a char pointer, so that a case can hold a zero byte; the
        // length 8 given there keeps the text from ending at it.
        std::string text;
        std::string line;
    } cases[] = {
        {"\x1b]0;title\x07mirror", "?]0;title?mirror"},
        {"a\bb\vc\fd\x7f" "e\tf", "a?b?c?d?e\tf"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"\x01\x1f\x1a", "???"},
        // A lead byte cannot carry a control character off as its second byte.
        {"\xd6\x1b[2K", "??[2K"},
        {"\xd6\xd0\x1b", "\xd6\xd0?"},
        {"\xd6", "?"},
    };
    // 0xD6 announces a double-byte character, but ESC cannot complete one, so both bytes turn into
    // question marks. 0xD6 0xD0 is a whole character and stays.
    for (const Case& c : cases)
        EXPECT_EQ(runLogLine(kMorning, c.text, gbk()), "2026-03-07 09:05:00 " + c.line + "\r\n") << c.text;
}

TEST(RunLogLine, LongTextIsCutWithoutSplittingACharacter) {
    const std::string stamp = "2026-03-07 09:05:00 ";
    const std::string ascii(core::runLogLineLimit + 100, 'a');
    // The limit counts the text alone; the stamp and the line end come on top of it.
    EXPECT_EQ(runLogLine(kMorning, ascii, gbk()), stamp + ascii.substr(0, core::runLogLineLimit) + "\r\n");
    // One byte, then double-byte characters: the last whole one ends one byte short of the limit.
    std::string chinese = "a";
    while (chinese.size() < core::runLogLineLimit + 10) chinese += "\xd6\xd0";
    const std::string line = runLogLine(kMorning, chinese, gbk());
    // After the single "a" whole characters end at odd lengths, so with an even limit the last one
    // that fits ends at limit - 1.
    EXPECT_EQ(line, stamp + chinese.substr(0, core::runLogLineLimit - 1) + "\r\n");
    // Read as single-byte text, the same bytes are cut at the limit itself.
    EXPECT_EQ(runLogLine(kMorning, chinese, core::LeadBytes{}),
              stamp + chinese.substr(0, core::runLogLineLimit) + "\r\n");
}

TEST(RunLogKept, TextThatLeavesRoomStaysWhole) {
    // 6 bytes held and 4 to add make exactly 10, which still fits.
    EXPECT_EQ(runLogKept("a\r\nb\r\n", 4, 10), "a\r\nb\r\n");
    EXPECT_EQ(runLogKept("", 10, 10), "");
}

TEST(RunLogKept, FullTextKeepsItsNewerHalfFromALineStart) {
    // 6 lines of 10 bytes in a file of at most 64: one more line of 10 passes it.
    std::string text;
    for (char c = '1'; c <= '6'; ++c) text += std::string("line ") + c + "..\r\n";
    ASSERT_EQ(text.size(), 60u);
    EXPECT_EQ(runLogKept(text, 4, 64), text) << "exactly the limit is not past it";
    // 60 + 10 passes 64, so the text shrinks to at most half the limit, 32 bytes: three lines of
    // 10 fit and a fourth would not.
    EXPECT_EQ(runLogKept(text, 10, 64), "line 4..\r\nline 5..\r\nline 6..\r\n") << "30 of 32 bytes";
    EXPECT_EQ(runLogKept(text, 10, 60), "line 4..\r\nline 5..\r\nline 6..\r\n") << "exactly half";
    // Half of 59 is less than 30, so the third line no longer fits whole.
    EXPECT_EQ(runLogKept(text, 10, 59), "line 5..\r\nline 6..\r\n") << "a line that would cross the half goes";
    // Here the room is 64 - 45 = 19 bytes, which is less than half the limit and so decides: one
    // line.
    EXPECT_EQ(runLogKept(text, 45, 64), "line 6..\r\n") << "the added bytes need more than half";
}

TEST(RunLogKept, NothingStaysWhenNoWholeLineFits) {
    const std::string oneLongLine = std::string(100, 'x') + "\r\n";
    EXPECT_EQ(runLogKept(oneLongLine, 10, 100), "");
    EXPECT_EQ(runLogKept("a\r\nb\r\n", 200, 100), "") << "more to add than the whole limit";
}

TEST(RunLogKept, KeptTextAndTheAddedBytesNeverPassTheLimit) {
    std::string text;
    // Line lengths run from 2 to 38 bytes and start over, so the cut falls at different places
    // within a line.
    for (int i = 0; text.size() < 5000; ++i) text += std::string(static_cast<std::size_t>(i % 37), 'x') + "\r\n";
    for (std::size_t limit : {64u, 1000u, 4096u, 10000u}) {
        for (std::size_t adding : {0u, 1u, 31u, 500u}) {
            const std::string_view kept = runLogKept(text, adding, limit);
            // When the added bytes alone pass the limit, as 500 does with 64, the bound is 500 and
            // so nothing may be kept.
            EXPECT_LE(kept.size() + adding, std::max(limit, adding)) << limit << " " << adding;
            EXPECT_TRUE(text.ends_with(kept));
            // The two size checks must come first: with the whole text kept, the index in the last
            // one would wrap below zero.
            EXPECT_TRUE(kept.size() == text.size() || kept.empty() || text[text.size() - kept.size() - 1] == '\n')
                << "the kept part starts a line";
        }
    }
}

}  // namespace
