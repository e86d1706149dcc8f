/*
 * Checks how mirrors are ordered by echo times that arrive as text. The numeric value decides, a
 * failed echo ranks as the number 500, and a text that is no number ranks after every time. Ties
 * go by the URL's text with letter case aside, then by place in the list. fastestMirror and
 * rankedMirrors run over the same cases and have to agree on the first mirror; echoAnswered and
 * resultItem are checked on their own.
 */
#include "core/mirror_ranking.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using core::MirrorTime;

TEST(MirrorRanking, ChoosesTheFastest) {
    // Times are compared by value, so 9 beats 10 although "10" sorts first as text.
    // 99999999999999999999 is more than 64 bits can hold and must still lose to 5, not wrap round
    // to something small.
    struct Case {
        const char* what;
        std::vector<MirrorTime> mirrors;
        // Holds no value only when the list is empty. A blank mirror line is a choice like the
        // others, and its URL is the empty string.
        std::optional<std::string> chosen;
    } cases[] = {
        {"smallest time", {{"16", "http://a/"}, {"5", "http://b/"}, {"120", "http://c/"}}, "http://b/"},
        {"a failed echo counts 500", {{"800", "http://slow/"}, {"500", "http://failed/"}}, "http://failed/"},
        {"a time beats none", {{"30", "http://b/"}, {"", "http://a/"}}, "http://b/"},
        {"a time beats none, either order", {{"", "http://a/"}, {"30", "http://b/"}}, "http://b/"},
        {"numbers, not texts", {{"10", "http://a/"}, {"9", "http://b/"}}, "http://b/"},
        {"zero", {{"1", "http://a/"}, {"0", "http://b/"}}, "http://b/"},
        {"leading zeros", {{"10", "http://a/"}, {"005", "http://b/"}}, "http://b/"},
        {"longer than 64 bits", {{"99999999999999999999", "http://a/"}, {"5", "http://b/"}}, "http://b/"},
        {"no times: text order, letter case aside",
         {{"", "http://c/"}, {"", "http://B/"}, {"", "http://a/"}},
         "http://a/"},
        {"all failed: text order", {{"500", "http://m2/"}, {"500", "http://M1/"}, {"500", "http://m3/"}}, "http://M1/"},
        {"equal times: text order", {{"5", "http://b/"}, {"5", "http://a/x/"}, {"7", "http://0/"}}, "http://a/x/"},
        {"a URL before one it begins", {{"", "http://a/x/"}, {"", "http://a/"}}, "http://a/"},
        {"equal URLs: the earlier", {{"5", "http://A/"}, {"5", "http://a/"}}, "http://A/"},
        {"a time that is no number is none", {{"abc", "http://a/"}, {"700", "http://z/"}}, "http://z/"},
        {"blank mirror line", {{"", ""}, {"", "http://a/"}}, ""},
        {"two measurements together",
         {{"40", "http://a/"}, {"", "http://b/"}, {"", "http://a/"}, {"20", "http://b/"}},
         "http://b/"},
        {"a single mirror", {{"", "http://only/"}}, "http://only/"},
        {"no mirror", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::fastestMirror(c.mirrors), c.chosen) << c.what;
        // The first mirror a file is tried on is the one the choice names.
        const std::vector<std::string> ranked = core::rankedMirrors(c.mirrors);
        // front() on an empty vector is undefined, so an empty ranking is turned into the nullopt
        // that fastestMirror gives for no mirror.
        EXPECT_EQ(ranked.empty() ? std::nullopt : std::optional<std::string>(ranked.front()), c.chosen) << c.what;
        // Ranking only reorders: mirrors without a time and URLs listed twice are still there
        // afterwards.
        EXPECT_EQ(ranked.size(), c.mirrors.size()) << c.what;
    }
}

TEST(MirrorRanking, RanksEveryMirrorInTheOrderOfTheChoice) {
    struct Case {
        const char* what;
        std::vector<MirrorTime> mirrors;
        std::vector<std::string> ranked;
    } cases[] = {
        {"times, then failed echoes, then none",
         {{"", "http://n/"}, {"500", "http://f/"}, {"30", "http://s/"}, {"4", "http://q/"}},
         {"http://q/", "http://s/", "http://f/", "http://n/"}},
        {"equal times by text order, equal URLs as listed",
         {{"5", "http://b/"}, {"5", "http://A/"}, {"5", "http://a/"}, {"", "http://0/"}},
         {"http://A/", "http://a/", "http://b/", "http://0/"}},
        {"numbers, not texts", {{"10", "http://a/"}, {"9", "http://b/"}, {"100", "http://c/"}},
         {"http://b/", "http://a/", "http://c/"}},
        {"no mirror", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(core::rankedMirrors(c.mirrors), c.ranked) << c.what;
}

TEST(MirrorRanking, EchoAnsweredOnlyWithATimeOtherThanTheFailedEcho) {
    struct Case {
        const char* time;
        // The failed echo is recognised by value: 0500 is 500 and so no answer, while 501 is an
        // answer although it is slower. An empty time and "abc" give no number and count as
        // unanswered.
        bool answered;
    } cases[] = {{"16", true}, {"0", true}, {"0500", false}, {"500", false}, {"", false}, {"abc", false}, {"501", true}};
    for (const Case& c : cases) EXPECT_EQ(core::echoAnswered({c.time, "http://a/"}), c.answered) << c.time;
}

TEST(MirrorRanking, ResultItemIsZeroTimeZeroUrl) {
    // The parts are joined with no separator: 0, then 16, then 0, then the URL. An empty part adds
    // nothing but both zeros stay, so time 500 with no URL gives 05000.
    EXPECT_EQ(core::resultItem({"16", "http://a/"}), "0160http://a/");
    EXPECT_EQ(core::resultItem({"", "http://a/"}), "00http://a/");
    EXPECT_EQ(core::resultItem({"500", ""}), "05000");
}

}  // namespace
