#include "core/text_lines.h"
#include "core/url.h"

#include <gtest/gtest.h>

namespace {

TEST(TextLines, EveryLineEndsWithCrLf) {
    EXPECT_EQ(core::joinLines({}), "");
    EXPECT_EQ(core::joinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

TEST(TextLines, LoneBreaksBecomeCrLf) {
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

TEST(Url, HostIsBetweenSchemeAndPath) {
    EXPECT_EQ(core::hostOf("http://www.example.com"), "www.example.com");
    EXPECT_EQ(core::hostOf("http://www.example.com/x/?qq=1"), "www.example.com");
    EXPECT_EQ(core::hostOf("https://example.com:8080/"), "example.com");
    EXPECT_EQ(core::hostOf("example.com/path"), "example.com");
    EXPECT_EQ(core::hostOf(""), "");
}

}  // namespace
