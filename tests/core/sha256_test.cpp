/*
 * Checks SHA-256 against published answers in three ways of feeding it: a whole string, a
 * ByteSource read to its end, and pieces given to one hasher. The field tests then check the
 * reading of a digest from 64 hex digits, and which refusal each malformed field gets. They reuse
 * the digest of "abc" from the known answers, so a parsed field can be compared with a computed
 * one.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

namespace core {

// Stands in namespace core because googletest finds it by argument-dependent lookup; a failed
// comparison then prints the reason in words.
void PrintTo(Sha256FieldRefusal refusal, std::ostream* out) { *out << sha256FieldReason(refusal); }

}  // namespace core

namespace {

using core::Sha256FieldRefusal;

// FIPS 180-2 examples, and the two-block message whose padding spills into a block of its own.
TEST(Sha256, KnownAnswers) {
    struct Case {
        std::string message;
        std::string hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    // The third message has 56 bytes; with the 0x80 byte and the 8-byte length that makes 65, one
    // more than a block of 64.
    for (const Case& c : cases) {
        EXPECT_EQ(core::sha256Hex(core::sha256(c.message)), c.hex) << '"' << c.message << '"';
    }
}

// Gives `total` bytes of 'a' in reads of varying, odd sizes, and keeps none of them.
class RepeatedA final : public core::ByteSource {
public:
    explicit RepeatedA(std::size_t total) : left_(total) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        // With enough room and data the first calls give 1, 7920 and 15839 bytes, so reads do not
        // line up with blocks. Once left_ is 0 the result is 0, which means the end.
        std::size_t n = std::min({len, left_, 1 + (calls_++ * 7919) % 100003});
        std::memset(buf, 'a', n);
        left_ -= n;
        return n;
    }

private:
    std::size_t left_;
    std::size_t calls_ = 0;
};

// FIPS 180-2: one million 'a', read piece by piece across many blocks of the hasher.
TEST(Sha256, StreamsASourceToItsEnd) {
    RepeatedA million(1000000);
    EXPECT_EQ(core::sha256Hex(core::sha256Of(million).value()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesHashLikeTheWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog, again and again and again.";
    // The text has 71 bytes, so the cuts run from 0, an empty first piece, to 70, where the first
    // piece already fills a block of 64.
    for (std::size_t cut = 0; cut <= text.size(); cut += 5) {
        core::Sha256 hasher;
        hasher.update(std::string_view(text).substr(0, cut));
        hasher.update(std::string_view(text).substr(cut));
        EXPECT_EQ(hasher.finish(), core::sha256(text)) << "cut at " << cut;
    }
}

const std::string abcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string upper(std::string text) {
    // std::toupper is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(Sha256Field, TakesSixtyFourHexDigitsOfEitherCase) {
    const std::string mixed = upper(abcHex.substr(0, 32)) + abcHex.substr(32);
    for (const std::string& field : {abcHex, upper(abcHex), mixed}) {
        const core::Sha256FieldParse parse = core::parseSha256Field(field);
        // An assertion that ends the test, because the next line dereferences the digest.
        ASSERT_TRUE(parse.digest) << field;
        EXPECT_EQ(*parse.digest, core::sha256("abc")) << field;
    }
}

TEST(Sha256Field, RefusesAnythingElse) {
    struct Case {
        std::string field;
        Sha256FieldRefusal refusal;
    } cases[] = {
        {"", Sha256FieldRefusal::wrongLength},
        {abcHex.substr(1), Sha256FieldRefusal::wrongLength},
        {abcHex + "0", Sha256FieldRefusal::wrongLength},
        {abcHex + "\r", Sha256FieldRefusal::wrongLength},
        {" " + abcHex.substr(1), Sha256FieldRefusal::notHexDigit},
        {abcHex.substr(0, 63) + "g", Sha256FieldRefusal::notHexDigit},
        {"0x" + abcHex.substr(2), Sha256FieldRefusal::notHexDigit},
        {abcHex.substr(0, 10) + "-" + abcHex.substr(11), Sha256FieldRefusal::notHexDigit},
        {std::string(63, 'a') + "\xC1", Sha256FieldRefusal::notHexDigit},
    };
    // Length is judged before digits: 64 digits and "\r" are refused as wrongLength. The
    // notHexDigit cases therefore replace characters to stay at 64. The byte 0xC1 is 'A' with the
    // top bit set, and would pass if that bit were dropped.
    for (const Case& c : cases) {
        const core::Sha256FieldParse parse = core::parseSha256Field(c.field);
        EXPECT_FALSE(parse.digest) << '"' << c.field << '"';
        EXPECT_EQ(parse.refusal, c.refusal) << '"' << c.field << '"';
    }
}

}  // namespace
