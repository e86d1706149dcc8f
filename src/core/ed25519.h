#pragma once
#include "core/base64.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Ed25519 signatures (RFC 8032) through libsodium: the publisher signs each list file, the
// updater checks the signature with the public key of its configuration before it trusts
// a line of the list.
namespace core {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
// The 32 secret bytes a key pair is made from (RFC 8032's secret key); the publisher's key
// file holds them.
using Ed25519Seed = std::array<std::uint8_t, 32>;

// A signing key: the seed followed by the public key, as libsodium signs with it.
struct Ed25519KeyPair {
    std::array<std::uint8_t, 64> secretKey{};
    Ed25519PublicKey publicKey{};
};

// A fresh seed from the system's random source.
Ed25519Seed ed25519RandomSeed();

Ed25519KeyPair ed25519KeyPair(const Ed25519Seed& seed);

// The detached signature of the message's exact bytes. Ed25519 is deterministic: one key
// and one message always give the same signature.
Ed25519Signature ed25519Sign(const Ed25519KeyPair& key, std::span<const std::uint8_t> message);
Ed25519Signature ed25519Sign(const Ed25519KeyPair& key, std::string_view message);

// True only when the signature was made over exactly these bytes with the secret key of
// this public key. A public key that is no valid curve point, or one of small order, never
// verifies anything.
bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                   std::span<const std::uint8_t> message);
bool ed25519Verify(const Ed25519PublicKey& key, const Ed25519Signature& signature, std::string_view message);

template <typename Bytes>
struct Base64Read {
    std::optional<Bytes> value;  // set when the text is exactly the base64 of such bytes
    Base64Refusal refusal = Base64Refusal::wrongSize;
};

// The "PublicKey=" value of the configuration: the base64 of 32 bytes, nothing around it.
Base64Read<Ed25519PublicKey> publicKeyFromBase64(std::string_view text);
// The text of a ".sig" file: the base64 of 64 bytes, with or without one line break (CR LF
// or LF) after it.
Base64Read<Ed25519Signature> signatureFromSigFile(std::string_view text);
// The text of the publisher's key file: the base64 of the 32-byte seed, with or without
// one line break after it.
Base64Read<Ed25519Seed> seedFromKeyFile(std::string_view text);

}  // namespace core
