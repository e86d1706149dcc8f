#include "core/update_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(UpdateList, EmptyLinesAfterALineGo) {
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
    EXPECT_EQ(core::removeBlankLines({"\r"}), (Lines{""}));
    EXPECT_EQ(core::removeBlankLines({"a\n", "", "b"}), (Lines{"a", "b"}));
}

}  // namespace
