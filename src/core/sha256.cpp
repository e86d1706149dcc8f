/*
 * Computes SHA-256 through libsodium, over one buffer, over pieces or over a ByteSource, and
 * converts digests to and from hexadecimal text. The one-shot functions run a local Sha256 through
 * construction, update and finish, the order libsodium's state needs.
 */
#include "core/sha256.h"

#include "core/sodium_init.h"

#include <sodium.h>

#include <cstring>

namespace core {

namespace {

crypto_hash_sha256_state* sodiumState(std::array<std::uint8_t, Sha256::stateSize>& bytes) {
    // The header gives size and alignment as plain numbers; a libsodium whose state differs stops
    // the build here, not at run time.
    static_assert(sizeof(crypto_hash_sha256_state) == Sha256::stateSize);
    static_assert(alignof(crypto_hash_sha256_state) <= 8);
    return reinterpret_cast<crypto_hash_sha256_state*>(bytes.data());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Sha256::Sha256() : state_{} {
    ensureSodium();
    crypto_hash_sha256_init(sodiumState(state_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_update(sodiumState(state_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    crypto_hash_sha256_final(sodiumState(state_), digest.data());
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::optional<Sha256Digest> sha256Of(ByteSource& source) {
    Sha256 hasher;
    std::array<std::uint8_t, 64 * 1024> block;
    for (;;) {
        const std::optional<std::size_t> got = source.read(block.data(), block.size());
        if (!got) return std::nullopt;
        // Only a count of 0 ends the data; a short read is hashed and reading goes on.
        if (*got == 0) return hasher.finish();
        // Just the bytes of this read are passed, since the rest of the block may hold older or
        // unset ones.
        hasher.update(std::span(block.data(), *got));
    }
}

std::string sha256Hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

std::string_view sha256FieldReason(Sha256FieldRefusal refusal) {
    switch (refusal) {
        case Sha256FieldRefusal::wrongLength: return "校验值不是64个字符";
        case Sha256FieldRefusal::notHexDigit: return "校验值含有十六进制数字以外的字符";
    }
    return "校验值格式错误";
}

Sha256FieldParse parseSha256Field(std::string_view field) {
    Sha256FieldParse parse;
    // Returns the default refusal, wrongLength. Past this test, 2 * i + 1 reaches at most 63.
    if (field.size() != 64) return parse;
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        int high = hexValue(field[2 * i]);
        int low = hexValue(field[2 * i + 1]);
        if (high < 0 || low < 0) {
            parse.refusal = Sha256FieldRefusal::notHexDigit;
            return parse;
        }
        // The first digit is the high half: "af" gives 10 << 4 | 15, which is 175.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // Set only after all 64 digits have passed, so a refused field never carries a partial digest.
    parse.digest = digest;
    return parse;
}

}  // namespace core
