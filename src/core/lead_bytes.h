#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace core {

// Which bytes of the system's ANSI code page open a double-byte character. Core cannot ask
// the system, so the Windows side fills one from IsDBCSLeadByteEx (or the ranges of
// GetCPInfo) once; a default-made table is a single-byte code page, where none does.
//
// Every search and check over ANSI text takes one: the second byte of a double-byte
// character can be any of 0x40..0xFE, "\" and "|" included, and must never be taken for
// the character of that value.
//
// It also carries the one other thing the name checks must know of the code page: its
// bytes for the superscript digits ¹ ² ³, which the system reads as the digits of COM1..COM3
// and LPT1..LPT3. Where they lie depends on the code page: 0xB9 0xB2 0xB3 in 1252 and
// most other Western ones, only 0xB2 0xB3 in 1253, double-byte pairs in 949, none at all
// in 936 or 1251 (whose same bytes are other letters).
class LeadBytes {
public:
    constexpr LeadBytes() = default;

    // A table whose lead bytes are first..last, both included.
    static constexpr LeadBytes range(unsigned char first, unsigned char last) {
        LeadBytes table;
        for (unsigned byte = first; byte <= last; ++byte) table.set(static_cast<unsigned char>(byte));
        return table;
    }

    constexpr void set(unsigned char byte) { lead_[byte] = true; }
    constexpr bool isLead(char byte) const { return lead_[static_cast<unsigned char>(byte)]; }

    // The same table, with the code page's bytes for ¹ ² ³ (empty for one it lacks).
    constexpr LeadBytes withSuperscriptDigits(std::string_view one, std::string_view two,
                                              std::string_view three) const {
        LeadBytes table = *this;
        const std::string_view digits[] = {one, two, three};
        for (std::size_t at = 0; at < superscripts_.size(); ++at) table.superscripts_[at].assign(digits[at]);
        return table;
    }

    // Whether the text is exactly the code page's bytes of ¹, ² or ³.
    constexpr bool isSuperscriptDigit(std::string_view text) const {
        for (const Character& digit : superscripts_) {
            if (!text.empty() && digit.view() == text) return true;
        }
        return false;
    }

    // Bytes of the character that starts at `at`: 2 for a lead byte with a byte after it,
    // otherwise 1 (a lead byte at the very end stands alone).
    constexpr std::size_t charSize(std::string_view text, std::size_t at) const {
        return isLead(text[at]) && at + 1 < text.size() ? 2 : 1;
    }

private:
    // One character's bytes: none, or up to four (UTF-8 as the code page takes two).
    struct Character {
        std::array<char, 4> bytes{};
        std::size_t size = 0;
        constexpr void assign(std::string_view text) {
            size = text.size() <= bytes.size() ? text.size() : 0;
            for (std::size_t at = 0; at < size; ++at) bytes[at] = text[at];
        }
        constexpr std::string_view view() const { return {bytes.data(), size}; }
    };

    std::array<bool, 256> lead_{};
    std::array<Character, 3> superscripts_{};
};

// Code page 936 (GBK, simplified Chinese), the system code page the programs are made for.
// It has no superscript digits.
inline constexpr LeadBytes codePage936LeadBytes = LeadBytes::range(0x81, 0xFE);

// Code page 1252 (Western European), single-byte, with ¹ ² ³ at 0xB9 0xB2 0xB3.
inline constexpr LeadBytes codePage1252LeadBytes = LeadBytes().withSuperscriptDigits("\xB9", "\xB2", "\xB3");

}  // namespace core
