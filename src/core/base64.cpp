/*
 * Turns bytes into Base64 text and back. Encoding takes three bytes at a time into a 24-bit group
 * and cuts it into four 6-bit indexes. Decoding checks length, padding and characters before it
 * builds any byte, then runs the sextets through a small bit buffer and checks what is left in it.
 */
#include "core/base64.h"

namespace core {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Base64Decode refused(Base64Refusal refusal) { return {{}, refusal}; }

// How many "=" end the text; a "=" anywhere else is a padding fault, found as such.
std::size_t paddingOf(std::string_view text) {
    // Stops at two, so a third "=" stays in the body and is refused there as bad padding.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    return padding;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // Missing bytes count as zero bits: the single byte 0x4D gives the indexes 19 and 16, then
        // two pads, "TQ==".
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (left > 1) group |= std::uint32_t{bytes[at + 1]} << 8;
        if (left > 2) group |= bytes[at + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += left > 1 ? alphabet[group >> 6 & 63] : '=';
        text += left > 2 ? alphabet[group & 63] : '=';
    }
    return text;
}

std::string_view base64Reason(Base64Refusal refusal) {
    switch (refusal) {
        case Base64Refusal::badLength: return "Base64 文本长度不是4的倍数";
        case Base64Refusal::badCharacter: return "Base64 文本含有非法字符";
        case Base64Refusal::badPadding: return "Base64 文本的填充符位置错误";
        case Base64Refusal::strayBits: return "Base64 文本末尾含有多余的位";
        case Base64Refusal::wrongSize: return "Base64 文本的字节数不对";
    }
    return "Base64 文本格式错误";
}

Base64Decode base64Decode(std::string_view text) {
    // Empty text passes and decodes to no bytes, without a refusal.
    if (text.size() % 4 != 0) return refused(Base64Refusal::badLength);
    const std::size_t padding = paddingOf(text);
    const std::string_view body = text.substr(0, text.size() - padding);
    for (char c : body) {
        // Tested before sextet, which gives -1 for "=" too and would turn this into badCharacter.
        if (c == '=') return refused(Base64Refusal::badPadding);
        if (sextet(c) < 0) return refused(Base64Refusal::badCharacter);
    }
    Base64Decode decode;
    decode.bytes.reserve(body.size() * 3 / 4);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (char c : body) {
        // At most 6 bits wait here before a sextet joins them, so the mask drops only bits already
        // written out.
        bits = (bits << 6 | static_cast<std::uint32_t>(sextet(c))) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            decode.bytes.push_back(static_cast<std::uint8_t>(bits >> bitCount));
        }
    }
    // One pad leaves 2 bits over, two pads leave 4. "TQ==" ends in 0000 and passes; "TR==" would
    // give the same byte but ends in 0001.
    if ((bits & ((1u << bitCount) - 1)) != 0) return refused(Base64Refusal::strayBits);
    return decode;
}

std::string_view withoutFinalLineBreak(std::string_view text) {
    // CR LF goes first, since the LF test alone would leave the CR behind.
    if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
    if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
    return text;
}

}  // namespace core
