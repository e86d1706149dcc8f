/*
 * Pins down how text is joined, normalised and split into lines, records, fields and key-value
 * pairs, and how a host is taken from a URL. Where there are many cases, a table of inputs and
 * expected results runs through one loop that prints the input of a failing row. The difference to
 * keep in mind is that splitLines takes CR, LF or CR LF as a break, while recordLines takes CR LF
 * alone.
 */
#include "core/text_lines.h"
#include "core/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

TEST(TextLines, EveryLineEndsWithCrLf) {
    EXPECT_EQ(core::joinLines({}), "");
    EXPECT_EQ(core::joinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

TEST(TextLines, LoneBreaksBecomeCrLf) {
    // A CR followed by LF is one break, an LF followed by CR is two. So "\r\r\n\n" holds three: a
    // lone CR, a pair and a lone LF.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:\\Pics", "D:\\Pics"},       {"D:\\Pics\n", "D:\\Pics\r\n"}, {"D:\\Pics\r", "D:\\Pics\r\n"},
        {"D:\\Pics\r\n", "D:\\Pics\r\n"}, {"a\n\rb", "a\r\n\r\nb"},      {"\r\r\n\n", "\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::normalizeLineBreaks(c.in), c.out) << c.in;
}

TEST(TextLines, SplitAsAListTakesText) {
    using Lines = std::vector<std::string>;
    // A break ends a line and opens no new one, so "a\r\n" is one line and "a\r\n\r\n" two, the
    // second empty.
    struct Case {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\n", {"a", ""}},
        {"\r\r\n", {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(core::splitLines(c.text), c.lines) << c.text;
}

// A record reads only when every line, the last included, ends with CR LF; a lone break is
// part of its line.
TEST(TextLines, RecordLinesEachEndWithCrLf) {
    using Lines = std::vector<std::string_view>;
    // Empty text is a record of no lines, not a failure. Bad text yields no value at all:
    // "a\r\n\n" loses its good first line because the final LF has no CR.
    struct Case {
        std::string_view text;
        std::optional<Lines> lines;
    } cases[] = {
        {"", Lines{}},
        {"\r\n", Lines{""}},
        {"a\r\n", Lines{"a"}},
        {"a\r\n\r\nb\r\n", Lines{"a", "", "b"}},
        {"a\nb\r\n", Lines{"a\nb"}},
        {"a\rb\r\n", Lines{"a\rb"}},
        {"a\r\r\n", Lines{"a\r"}},
        {"a", std::nullopt},
        {"a\r\nb", std::nullopt},
        {"a\n", std::nullopt},
        {"a\r", std::nullopt},
        {"a\r\n\n", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(core::recordLines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(TextLines, FieldsAreSplitAtEverySeparator) {
    using Fields = std::vector<std::string_view>;
    // N separators give N + 1 fields, so an empty line still has one empty field and a trailing
    // separator adds one.
    struct Case {
        std::string_view line;
        char separator;
        Fields fields;
    } cases[] = {
        {"", '|', {""}},
        {"a", '|', {"a"}},
        {"a|b|c", '|', {"a", "b", "c"}},
        {"|", '|', {"", ""}},
        {"a||c|", '|', {"a", "", "c", ""}},
        {"a\tb|c", '\t', {"a", "b|c"}},
        {"\t\t", '\t', {"", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::splitFields(c.line, c.separator), c.fields) << testing::PrintToString(c.line);
}

// Lines as splitLines gives them, empty ones skipped, split at the first "=" and nothing
// trimmed; reading stops at the first line at fault, keeping the pairs before it.
TEST(TextLines, KeyValueLinesStopAtTheFirstFault) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // An empty value is fine, an empty key is a bad line. Keys differ by case, so "A" and "a" are
    // no repeat. In the row with "a=3" and then "d", the repeat is reported because it comes
    // first.
    struct Case {
        std::string_view text;
        Pairs pairs;
        std::optional<core::KeyValueFault> fault;
    } cases[] = {
        {"", {}, std::nullopt},
        {"a=1\r\nb=2", {{"a", "1"}, {"b", "2"}}, std::nullopt},
        {"a=1\n\r\n\rb=\r\n", {{"a", "1"}, {"b", ""}}, std::nullopt},
        {"a==b=c", {{"a", "=b=c"}}, std::nullopt},
        {" a = 1 ", {{" a ", " 1 "}}, std::nullopt},
        {"A=1\na=2", {{"A", "1"}, {"a", "2"}}, std::nullopt},
        {"a=1\nb\nc=3", {{"a", "1"}}, core::KeyValueFault::badLine},
        {"=1", {}, core::KeyValueFault::badLine},
        {"a=1\nb=2\na=3\nd", {{"a", "1"}, {"b", "2"}}, core::KeyValueFault::repeatedKey},
        {"a=1\na=1", {{"a", "1"}}, core::KeyValueFault::repeatedKey},
    };
    for (const Case& c : cases) {
        const core::KeyValueLines read = core::readKeyValueLines(c.text);
        Pairs pairs;
        for (const core::KeyValue& pair : read.pairs) pairs.emplace_back(pair.key, pair.value);
        EXPECT_EQ(pairs, c.pairs) << testing::PrintToString(c.text);
        EXPECT_EQ(read.fault, c.fault) << testing::PrintToString(c.text);
    }
}

// Scheme and path may be missing, and a port is not part of the host.
TEST(Url, HostIsBetweenSchemeAndPath) {
    EXPECT_EQ(core::hostOf("http://www.example.com"), "www.example.com");
    EXPECT_EQ(core::hostOf("http://www.example.com/x/?qq=1"), "www.example.com");
    EXPECT_EQ(core::hostOf("https://example.com:8080/"), "example.com");
    EXPECT_EQ(core::hostOf("example.com/path"), "example.com");
    EXPECT_EQ(core::hostOf(""), "");
}

}  // namespace
