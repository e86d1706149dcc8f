#pragma once
#include "core/byte_stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over data that arrives in pieces, so a file is hashed as it is read and never
// held whole.
class Sha256 {
public:
    // libsodium's crypto_hash_sha256_state (8 words of state, a 64-bit count, a 64-byte
    // block), kept as bytes so that users of this header need no libsodium headers.
    static constexpr std::size_t stateSize = 8 * 4 + 8 + 64;

    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest of everything given so far; the hasher is spent afterwards.
    Sha256Digest finish();

private:
    alignas(8) std::array<std::uint8_t, stateSize> state_;
};

Sha256Digest sha256(std::string_view bytes);

// The digest of everything the source gives until it reports its end; nothing when a
// read fails, since the digest of a cut-off file would stand for no file.
std::optional<Sha256Digest> sha256Of(ByteSource& source);

// The digest as 64 lower-case hexadecimal digits, as the update list carries it.
std::string sha256Hex(const Sha256Digest& digest);

// Why the checksum field of an update list line is not a SHA-256.
enum class Sha256FieldRefusal {
    wrongLength,   // not exactly 64 characters (an empty field among them)
    notHexDigit,   // a character outside 0-9, a-f, A-F (blanks among them)
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view sha256FieldReason(Sha256FieldRefusal refusal);

struct Sha256FieldParse {
    std::optional<Sha256Digest> digest;  // set when the field is a SHA-256
    Sha256FieldRefusal refusal = Sha256FieldRefusal::wrongLength;
};

// Reads the fourth field of an update list line: exactly 64 hexadecimal digits, either
// case. Nothing is trimmed: a blank or a line break in the field is a refusal.
Sha256FieldParse parseSha256Field(std::string_view field);

}  // namespace core
