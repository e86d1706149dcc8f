/*
 * Checks the clean-up of an update list's lines and the search for the entry that puts a named
 * file straight into the program folder. One table holds lines on which a single pass and the full
 * removal must agree; a second test uses lines with breaks inside them. The search is handed its
 * lead bytes and lowering function by the test.
 */
#include "core/update_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(UpdateList, EmptyLinesAfterALineGo) {
    // An empty line goes only if a line stands before it, so three leading empty lines shrink to
    // one. A single space is not empty and stays.
    struct Case {
        Lines lines;
        Lines kept;
    } cases[] = {
        {{}, {}},
        {{"a|1|", "b|2|"}, {"a|1|", "b|2|"}},
        {{"a|1|", "", "b|2|"}, {"a|1|", "b|2|"}},
        {{"a|1|", "", "", "", "b|2|", "", "c|3|"}, {"a|1|", "b|2|", "c|3|"}},
        {{"a|1|", "", ""}, {"a|1|"}},
        {{""}, {""}},
        {{"", "a|1|"}, {"", "a|1|"}},
        {{"", "", "", "a|1|"}, {"", "a|1|"}},
        {{" ", "", "a|1|", " "}, {" ", "a|1|", " "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::removeBlankLines(c.lines), c.kept);
        EXPECT_EQ(core::blankLinePass(c.lines), c.kept);
    }
}

// Lines come from a list that split its text at every break, so one pass is all it takes
// for them; a line still holding a CR shows what the second pass is for.
TEST(UpdateList, SecondPassTakesWhatTheFirstLeft) {
    EXPECT_EQ(core::blankLinePass({"\r"}), (Lines{"", ""}));
    // The first pass turns the CR into two empty lines; the second drops the latter and keeps the
    // leading one.
    EXPECT_EQ(core::removeBlankLines({"\r"}), (Lines{""}));
    EXPECT_EQ(core::removeBlankLines({"a\n", "", "b"}), (Lines{"a", "b"}));
}

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

TEST(UpdateList, ProgramFolderEntryIsTheFirstThatInstallsTheNameIntoTheFolderItself) {
    // The sizes differ so that they tell which entry was found: 3, not 4, proves the first of two
    // was taken.
    struct Case {
        const char* what;
        Lines lines;
        std::optional<std::int64_t> size;  // of the entry found
    } cases[] = {
        {"none listed", {"a.dat|1|"}, std::nullopt},
        {"in a subfolder only", {"update.rar|1|Tools\\"}, std::nullopt},
        {"any case", {"a.dat|1|", "Update.RAR|2|"}, 2},
        {"the first of two", {"update.rar|3|", "update.rar|4|"}, 3},
        {"a refused line passed over", {"update.rar|x|", "update.rar|5|"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<core::UpdateEntry> entry =
            core::programFolderEntry(c.lines, "update.rar", core::codePage936LeadBytes, asciiLower);
        // A mismatch ends the test here, so the size below is never read from an empty optional.
        ASSERT_EQ(entry.has_value(), c.size.has_value());
        if (entry) {
            EXPECT_EQ(entry->size, *c.size);
        }
    }
}

}  // namespace
