/*
 * Checks core's Base64 encoder and its strict decoder against known vectors, round trips and
 * malformed text. The decoder is expected to report a refusal with a reason and no bytes, or bytes
 * and no refusal, so the tests look at both parts of its result. The last test covers the separate
 * step that takes one line break off text read from a file, which the decoder itself refuses.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace core {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the enum's own
// namespace; failures then print the reason in words.
void PrintTo(Base64Refusal refusal, std::ostream* out) { *out << base64Reason(refusal); }

}  // namespace core

namespace {

using core::Base64Refusal;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// RFC 4648 section 10: every length of the last group, with and without padding.
TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::base64Encode(bytes(c.plain)), c.encoded);
        const core::Base64Decode decode = core::base64Decode(c.encoded);
        EXPECT_FALSE(decode.refusal) << c.encoded;
        EXPECT_EQ(decode.bytes, bytes(c.plain)) << c.encoded;
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<std::uint8_t> all;
    // Counting down makes both special characters appear: FF FE FD starts with the six bits 111111
    // (63, '/'), and F9, which opens the third group, starts with 111110 (62, '+').
    for (int value = 255; value >= 0; --value) all.push_back(static_cast<std::uint8_t>(value));
    const std::string whole = core::base64Encode(all);
    EXPECT_NE(whole.find('+'), std::string::npos);
    EXPECT_NE(whole.find('/'), std::string::npos);
    // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 up to 222 go through all three sizes
    // of the last group.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const std::vector<std::uint8_t> part(all.begin(), all.begin() + length);
        const std::string text = core::base64Encode(part);
        const core::Base64Decode decode = core::base64Decode(text);
        EXPECT_FALSE(decode.refusal) << text;
        EXPECT_EQ(decode.bytes, part) << text;
    }
}

// The length is judged before the characters: six characters ending in CR LF are badLength, while
// eight with the same break inside are badCharacter.
TEST(Base64, RefusesTextWithAnotherOrNoMeaning) {
    struct Case {
        std::string text;
        Base64Refusal refusal;
    } cases[] = {
        {"Zg=", Base64Refusal::badLength},
        {"Zg", Base64Refusal::badLength},
        {"Zm9vY", Base64Refusal::badLength},
        {"Zm9v\r\n", Base64Refusal::badLength},
        {"Zm9v\r\nZg", Base64Refusal::badCharacter},
        {"Zm 9", Base64Refusal::badCharacter},
        {"Zm9-", Base64Refusal::badCharacter},  // the URL alphabet is another form
        {"Zm9_", Base64Refusal::badCharacter},
        {"Zm9\xC3", Base64Refusal::badCharacter},
        {"Z===", Base64Refusal::badPadding},
        {"====", Base64Refusal::badPadding},
        {"Zg==Zg==", Base64Refusal::badPadding},
        {"Z=g=", Base64Refusal::badPadding},
        {"Zh==", Base64Refusal::strayBits},  // "f" with a low bit set after it
        {"Zm9=", Base64Refusal::strayBits},
    };
    for (const Case& c : cases) {
        const core::Base64Decode decode = core::base64Decode(c.text);
        // Fatal, because the next check dereferences the refusal.
        ASSERT_TRUE(decode.refusal) << '"' << c.text << '"';
        EXPECT_EQ(*decode.refusal, c.refusal) << '"' << c.text << '"';
        EXPECT_TRUE(decode.bytes.empty());
    }
}

TEST(Base64, OneFinalLineBreakComesOffAFileLine) {
    struct Case {
        std::string file;
        std::string line;
    } cases[] = {
        {"Zm9v", "Zm9v"},     {"Zm9v\n", "Zm9v"},       {"Zm9v\r\n", "Zm9v"},
        {"Zm9v\n\n", "Zm9v\n"}, {"Zm9v\r", "Zm9v\r"},   {"Zm9v \n", "Zm9v "},
        {"\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(core::withoutFinalLineBreak(c.file), c.line);
}

}  // namespace
