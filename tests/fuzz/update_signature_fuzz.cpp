// The texts a signed update list arrives with: the SHA-256 field of a list line, the
// base64 public key of the configuration and the text of a ".sig" file, each read as the
// updater reads it, then the signature check over the input's own bytes.
// Input: a flag byte (bit 1: sign the input with a fixed key, which costs more than all the
// rest; bit 2: then change a bit of the message rather than one of the signature), the bit
// to change (2 bytes), then NUL-separated texts: the SHA-256 field, the public key text and
// the ".sig" file. The whole input is the message, and its first 96 bytes, read as a public
// key and a signature, are checked against it too.
#include "core/base64.h"
#include "core/ed25519.h"
#include "core/sha256.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using fuzz::require;

constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

void checkSha256Field(std::string_view field) {
    const core::Sha256FieldParse parse = core::parseSha256Field(field);
    const bool hexDigits = field.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    require(parse.digest.has_value() == (field.size() == 64 && hexDigits),
            "a field is a SHA-256 exactly when it is 64 hexadecimal digits");
    if (parse.digest) {
        require(core::sha256Hex(*parse.digest) == asciiLower(field), "a digest writes back as its field, lower-cased");
        return;
    }
    require((parse.refusal == core::Sha256FieldRefusal::wrongLength) == (field.size() != 64),
            "a field is refused for its length exactly when it is not 64 characters");
}

// Where the "=" of a text stand anywhere but as one final run of at most two.
bool misplacedPadding(std::string_view text) {
    const std::size_t first = text.find('=');
    if (first == std::string_view::npos) return false;
    return text.size() - first > 2 || text.find_first_not_of('=', first) != std::string_view::npos;
}

bool outsideAlphabet(std::string_view text) {
    return text.find_first_not_of(std::string(base64Alphabet) + "=") != std::string_view::npos;
}

void checkRefusalReason(std::string_view text, core::Base64Refusal refusal) {
    using core::Base64Refusal;
    require((refusal == Base64Refusal::badLength) == (text.size() % 4 != 0),
            "a text is refused for its length exactly when it is not a multiple of 4 characters");
    require(refusal != Base64Refusal::badCharacter || outsideAlphabet(text),
            "a bad character is outside the alphabet and the padding");
    require(refusal != Base64Refusal::badPadding || misplacedPadding(text), "a padding fault is a misplaced \"=\"");
    require(refusal != Base64Refusal::strayBits || (!outsideAlphabet(text) && !misplacedPadding(text)),
            "stray bits are found only in a text otherwise well formed");
    require(refusal != Base64Refusal::wrongSize, "the decoder wants no particular size");
}

// Strict decoding: whatever is accepted is the one encoding of its bytes.
void checkDecode(std::string_view text) {
    const core::Base64Decode decode = core::base64Decode(text);
    if (decode.refusal) {
        require(decode.bytes.empty(), "a refused text gives no bytes");
        checkRefusalReason(text, *decode.refusal);
        return;
    }
    require(core::base64Encode(decode.bytes) == text, "an accepted text is the encoding of its bytes");
}

void checkEncode(std::span<const std::uint8_t> bytes) {
    const core::Base64Decode decode = core::base64Decode(core::base64Encode(bytes));
    require(!decode.refusal && std::ranges::equal(decode.bytes, bytes), "every encoding decodes to its bytes");
}

void checkLineBreak(std::string_view text) {
    const std::string_view line = core::withoutFinalLineBreak(text);
    const std::string_view cut = text.substr(std::min(line.size(), text.size()));
    require(text.starts_with(line) && (cut.empty() || cut == "\n" || cut == "\r\n"),
            "only one final line break goes");
    require(cut.empty() != text.ends_with('\n'), "a final line break always goes");
    require(cut == "\r\n" || !text.ends_with("\r\n"), "a final CR LF goes whole");
}

// A key or signature refused names the decoder's reason, or a size other than its own.
template <typename Bytes>
void checkRead(const core::Base64Read<Bytes>& read, std::string_view base64) {
    const core::Base64Decode decode = core::base64Decode(base64);
    if (read.value) {
        require(!decode.refusal && std::ranges::equal(decode.bytes, *read.value), "a read value is the decoded bytes");
        return;
    }
    if (decode.refusal) {
        require(read.refusal == *decode.refusal, "a refused read gives the decoder's reason");
        return;
    }
    require(read.refusal == core::Base64Refusal::wrongSize && decode.bytes.size() != std::tuple_size_v<Bytes>,
            "well-formed text of another size is refused for its size");
}

std::optional<core::Ed25519PublicKey> checkPublicKey(std::string_view text) {
    const core::Base64Read<core::Ed25519PublicKey> read = core::publicKeyFromBase64(text);
    checkRead(read, text);
    if (read.value)
        require(core::base64Encode(*read.value) == text, "a key text is the encoding of 32 bytes, nothing more");
    return read.value;
}

std::optional<core::Ed25519Signature> checkSigFile(std::string_view text) {
    const core::Base64Read<core::Ed25519Signature> read = core::signatureFromSigFile(text);
    checkRead(read, core::withoutFinalLineBreak(text));
    if (read.value) {
        const std::string encoded = core::base64Encode(*read.value);
        require(text == encoded || text == encoded + "\n" || text == encoded + "\r\n",
                "a .sig text is the encoding of 64 bytes, with at most one final line break");
    }
    return read.value;
}

template <std::size_t N>
std::array<std::uint8_t, N> carved(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

const core::Ed25519KeyPair& publisherKey() {
    static const core::Ed25519KeyPair key =
        core::ed25519KeyPair(core::Ed25519Seed{0x4d, 0x75, 0x72, 0x61, 0x6c, 0x69, 0x73});
    return key;
}

// One signature per input: it verifies, travels through a ".sig" file unchanged, and no
// longer verifies once one bit of it or of the message is changed.
void checkSigning(std::string_view message, std::size_t bit, bool changeMessage) {
    const core::Ed25519KeyPair& key = publisherKey();
    const core::Ed25519Signature signature = core::ed25519Sign(key, message);
    require(core::ed25519Verify(key.publicKey, signature, message), "a signature verifies over its message");
    require(core::signatureFromSigFile(core::base64Encode(signature) + "\r\n").value == signature,
            "a signature reads back from its .sig file");
    const auto flip = [bit](std::uint8_t& byte) { byte ^= static_cast<std::uint8_t>(1u << bit % 8); };
    if (changeMessage && !message.empty()) {
        std::string changed(message);
        flip(reinterpret_cast<std::uint8_t&>(changed[bit / 8 % changed.size()]));
        require(!core::ed25519Verify(key.publicKey, signature, changed), "a signature fails over a changed message");
    } else {
        core::Ed25519Signature changed = signature;
        flip(changed[bit / 8 % changed.size()]);
        require(!core::ed25519Verify(key.publicKey, changed, message), "a changed signature fails");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    fuzz::TextFields input(data, size);
    const bool sign = input.flags() & 1;
    const bool changeMessage = input.flags() & 2;
    const std::size_t bit = input.number(2);
    const std::string_view field = input.next();
    const std::string_view keyText = input.next();
    const std::string_view sigText = input.next();

    checkSha256Field(field);
    for (std::string_view text : {field, keyText, sigText}) checkDecode(text);
    checkEncode(bytes);
    checkLineBreak(sigText);
    const std::optional<core::Ed25519PublicKey> key = checkPublicKey(keyText);
    const std::optional<core::Ed25519Signature> signature = checkSigFile(sigText);

    // Whatever key and signature arrive, checking them is only ever a yes or a no.
    core::ed25519Verify(carved<32>(bytes), carved<64>(bytes.subspan(std::min<std::size_t>(32, size))), message);
    if (key && signature) core::ed25519Verify(*key, *signature, message);
    if (sign) checkSigning(message, bit, changeMessage);
    return 0;
}
