/*
 * Makes keys, signs and verifies through libsodium, and reads keys and signatures from their
 * base64 text. Each function that calls libsodium directly runs ensureSodium first, so callers
 * need no set-up order of their own. The text overloads pass their bytes on unchanged to the span
 * versions, and the three readers share one template that differs only in the size it demands.
 */
#include "core/ed25519.h"

#include "core/sodium_init.h"

#include <sodium.h>

#include <algorithm>

namespace core {

namespace {

// libsodium writes and reads these arrays through bare pointers, so a size that differed would
// overrun them; the build stops instead.
static_assert(crypto_sign_PUBLICKEYBYTES == std::tuple_size_v<Ed25519PublicKey>);
static_assert(crypto_sign_SECRETKEYBYTES == std::tuple_size_v<decltype(Ed25519KeyPair::secretKey)>);
static_assert(crypto_sign_BYTES == std::tuple_size_v<Ed25519Signature>);
static_assert(crypto_sign_SEEDBYTES == std::tuple_size_v<Ed25519Seed>);

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Base64 that decodes to the wrong length leaves value empty and refusal at its default,
// wrongSize: 32 decoded bytes read as a 64-byte signature end so. The copy fills the array exactly
// because the sizes were compared first.
template <typename Bytes>
Base64Read<Bytes> readBase64(std::string_view text) {
    Base64Decode decode = base64Decode(text);
    Base64Read<Bytes> read;
    if (decode.refusal) {
        read.refusal = *decode.refusal;
    } else if (decode.bytes.size() == std::tuple_size_v<Bytes>) {
        read.value.emplace();
        std::copy(decode.bytes.begin(), decode.bytes.end(), read.value->begin());
    }
    return read;
}

}  // namespace

Ed25519Seed ed25519RandomSeed() {
    ensureSodium();
    Ed25519Seed seed;
    randombytes_buf(seed.data(), seed.size());
    return seed;
}

Ed25519KeyPair ed25519KeyPair(const Ed25519Seed& seed) {
    ensureSodium();
    Ed25519KeyPair pair;
    // Deterministic: the same seed gives the same pair, so storing the seed is enough to get the
    // key back.
    crypto_sign_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), seed.data());
    return pair;
}

Ed25519Signature ed25519Sign(const Ed25519KeyPair& key, std::span<const std::uint8_t> message) {
    ensureSodium();
    Ed25519Signature signature;
    // The null argument would receive the signature's length, which is fixed and so not asked for.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), key.secretKey.data());
    return signature;
}

Ed25519Signature ed25519Sign(const Ed25519KeyPair& key, std::string_view message) {
    return ed25519Sign(key, bytesOf(message));
}

bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                   std::span<const std::uint8_t> message) {
    ensureSodium();
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature, std::string_view message) {
    return ed25519Verify(key, signature, bytesOf(message));
}

Base64Read<Ed25519PublicKey> publicKeyFromBase64(std::string_view text) {
    return readBase64<Ed25519PublicKey>(text);
}

Base64Read<Ed25519Signature> signatureFromSigFile(std::string_view text) {
    // One final line break is dropped before decoding; the configuration's public key above gets
    // no such allowance.
    return readBase64<Ed25519Signature>(withoutFinalLineBreak(text));
}

Base64Read<Ed25519Seed> seedFromKeyFile(std::string_view text) {
    return readBase64<Ed25519Seed>(withoutFinalLineBreak(text));
}

}  // namespace core
