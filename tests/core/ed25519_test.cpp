/*
 * Checks key derivation, signing and verifying against published Ed25519 vectors, and then the
 * Base64 forms in which public keys, signatures and seeds are stored. The vectors are kept as hex
 * and turned into arrays or byte strings by two helpers, and the text tests reuse them as known
 * binary values. Each reader of text gives either a value or the reason for refusing, so refusals
 * are compared by reason and not only by failure.
 */
#include "core/ed25519.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// N is the size in bytes the caller expects, so the text must have 2 * N digits: 64 for a key, 128
// for a signature.
template <std::size_t N>
std::array<std::uint8_t, N> fromHex(const std::string& hex) {
    std::array<std::uint8_t, N> out{};
    // This reports a wrong length without stopping, so the loop below still runs on the bad text.
    EXPECT_EQ(hex.size(), 2 * N);
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Takes messages of any length, so there is no size to check: "72" becomes the single byte 0x72,
// and the empty text an empty message.
std::string bytesFromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// RFC 8032 section 7.1, TEST 1 and TEST 2.
struct Rfc8032Case {
    std::string secretKey;
    std::string publicKey;
    std::string message;
    std::string signature;
};

const Rfc8032Case rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
     "5141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
};

TEST(Ed25519, Rfc8032KeysAndSignatures) {
    for (const Rfc8032Case& c : rfc8032) {
        const core::Ed25519KeyPair pair = core::ed25519KeyPair(fromHex<32>(c.secretKey));
        EXPECT_EQ(pair.publicKey, fromHex<32>(c.publicKey));
        const std::string message = bytesFromHex(c.message);
        // Ed25519 signing uses no random input, so the signature can be compared byte for byte
        // with the published one.
        EXPECT_EQ(core::ed25519Sign(pair, message), fromHex<64>(c.signature));
        EXPECT_TRUE(core::ed25519Verify(fromHex<32>(c.publicKey), fromHex<64>(c.signature), message));
    }
}

TEST(Ed25519, AnyChangeFailsTheCheck) {
    // The message of this vector is the single byte 0x72, the letter "r". So "s", 0x73, differs
    // from it in one bit, and the empty message is exactly one byte shorter.
    const Rfc8032Case& c = rfc8032[1];
    const core::Ed25519PublicKey key = fromHex<32>(c.publicKey);
    const core::Ed25519Signature signature = fromHex<64>(c.signature);
    const std::string message = bytesFromHex(c.message);

    EXPECT_FALSE(core::ed25519Verify(key, signature, "s")) << "another message";
    EXPECT_FALSE(core::ed25519Verify(key, signature, message + "\n")) << "a byte more";
    EXPECT_FALSE(core::ed25519Verify(key, signature, "")) << "a byte less";
    EXPECT_FALSE(core::ed25519Verify(fromHex<32>(rfc8032[0].publicKey), signature, message)) << "another key";
    EXPECT_FALSE(core::ed25519Verify(core::Ed25519PublicKey{}, signature, message)) << "a key of small order";
    // A signature is two halves of 32 bytes, and these are the first and last byte of each, so a
    // check that skipped either half would be noticed.
    for (std::size_t byte : {0u, 31u, 32u, 63u}) {
        // Each round starts from the good signature, so exactly one bit is wrong at a time.
        core::Ed25519Signature changed = signature;
        changed[byte] ^= 0x01;
        EXPECT_FALSE(core::ed25519Verify(key, changed, message)) << "signature byte " << byte;
    }
}

TEST(Ed25519, RandomSeedsMakeWorkingDistinctKeys) {
    const core::Ed25519KeyPair first = core::ed25519KeyPair(core::ed25519RandomSeed());
    const core::Ed25519KeyPair second = core::ed25519KeyPair(core::ed25519RandomSeed());
    EXPECT_NE(first.publicKey, second.publicKey);
    // The line break is part of the signed message: signing works on the bytes as they stand.
    const std::string list = "main.exe|1,024|\r\n";
    EXPECT_TRUE(core::ed25519Verify(first.publicKey, core::ed25519Sign(first, list), list));
    EXPECT_FALSE(core::ed25519Verify(second.publicKey, core::ed25519Sign(first, list), list));
}

TEST(Ed25519Text, PublicKeyIsExactlyTheBase64OfThirtyTwoBytes) {
    const core::Ed25519PublicKey key = fromHex<32>(rfc8032[0].publicKey);
    const std::string text = core::base64Encode(key);
    EXPECT_EQ(text, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");

    const auto read = core::publicKeyFromBase64(text);
    // The test has to stop here if there is no value, because the next line dereferences it.
    ASSERT_TRUE(read.value);
    EXPECT_EQ(*read.value, key);

    // A key is 44 characters. With a line break it has 46, no multiple of four; with a space in
    // front it keeps its length but has a foreign character. Forty characters decode to 30 bytes,
    // and 33 bytes also encode to 44 characters, so only the decoded size tells those from a key.
    // The empty text is valid Base64 of no bytes, hence wrongSize.
    struct Case {
        std::string text;
        core::Base64Refusal refusal;
    } refused[] = {
        {text + "\r\n", core::Base64Refusal::badLength},  // an INI value never carries a line break
        {" " + text.substr(1), core::Base64Refusal::badCharacter},
        {text.substr(0, 40), core::Base64Refusal::wrongSize},
        {core::base64Encode(std::vector<std::uint8_t>(33)), core::Base64Refusal::wrongSize},
        {"", core::Base64Refusal::wrongSize},
    };
    for (const Case& c : refused) {
        const auto bad = core::publicKeyFromBase64(c.text);
        EXPECT_FALSE(bad.value) << '"' << c.text << '"';
        EXPECT_EQ(bad.refusal, c.refusal) << '"' << c.text << '"';
    }
}

TEST(Ed25519Text, SigFileIsOneBase64LineWithOrWithoutItsBreak) {
    const core::Ed25519Signature signature = fromHex<64>(rfc8032[0].signature);
    const std::string line = core::base64Encode(signature);
    for (const std::string& file : {line, line + "\n", line + "\r\n"}) {
        const auto read = core::signatureFromSigFile(file);
        ASSERT_TRUE(read.value) << file;
        EXPECT_EQ(*read.value, signature);
    }
    // A signature is 88 characters ending in "==", and one line break at the end is taken off. A
    // second break leaves 89 or 90 characters, as does one inside the line. Without its first four
    // characters the line decodes to 61 bytes. Adding "AAAA" gives a valid length of 92 but puts
    // the padding in the middle.
    struct Case {
        std::string file;
        core::Base64Refusal refusal;
    } refused[] = {
        {line + "\n\n", core::Base64Refusal::badLength},
        {line + "\r\n\r\n", core::Base64Refusal::badLength},
        {line.substr(0, 84) + "\r\n" + line.substr(84), core::Base64Refusal::badLength},
        {line.substr(4) + "\r\n", core::Base64Refusal::wrongSize},
        {line + "AAAA", core::Base64Refusal::badPadding},
        {"", core::Base64Refusal::wrongSize},
    };
    for (const Case& c : refused) {
        const auto bad = core::signatureFromSigFile(c.file);
        EXPECT_FALSE(bad.value) << '"' << c.file << '"';
        EXPECT_EQ(bad.refusal, c.refusal) << '"' << c.file << '"';
    }
}

TEST(Ed25519Text, KeyFileHoldsTheSeed) {
    const core::Ed25519Seed seed = fromHex<32>(rfc8032[1].secretKey);
    const auto read = core::seedFromKeyFile(core::base64Encode(seed) + "\n");
    ASSERT_TRUE(read.value);
    EXPECT_EQ(*read.value, seed);
    // The longer key is well-formed Base64, so its size alone must refuse it; nothing may be cut
    // down to a seed.
    EXPECT_FALSE(core::seedFromKeyFile(core::base64Encode(core::ed25519KeyPair(seed).secretKey)).value)
        << "a 64-byte secret key is not a seed";
}

}  // namespace
