#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding), the form public keys and
// signatures travel in. Decoding is strict, so one text has one meaning: a key or a
// signature that was cut, padded wrongly or altered is refused, never read as other bytes.
namespace core {

std::string base64Encode(std::span<const std::uint8_t> bytes);

enum class Base64Refusal {
    badLength,     // not a multiple of 4 characters
    badCharacter,  // a character outside the alphabet (blanks and line breaks among them)
    badPadding,    // "=" anywhere but as the last one or two characters
    strayBits,     // the bits the padding leaves over are not zero
    wrongSize,     // well-formed, but not the number of bytes the caller needs
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view base64Reason(Base64Refusal refusal);

struct Base64Decode {
    std::vector<std::uint8_t> bytes;  // empty when refused
    std::optional<Base64Refusal> refusal;
};

Base64Decode base64Decode(std::string_view text);

// The text of a one-line file such as a ".sig" file: the line without one line break
// (CR LF or LF) at its end. Anything else stays, for the decoder to refuse.
std::string_view withoutFinalLineBreak(std::string_view text);

}  // namespace core
