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

    // Bytes of the character that starts at `at`: 2 for a lead byte with a byte after it,
    // otherwise 1 (a lead byte at the very end stands alone).
    constexpr std::size_t charSize(std::string_view text, std::size_t at) const {
        return isLead(text[at]) && at + 1 < text.size() ? 2 : 1;
    }

private:
    std::array<bool, 256> lead_{};
};

// Code page 936 (GBK, simplified Chinese), the system code page the programs are made for.
inline constexpr LeadBytes codePage936LeadBytes = LeadBytes::range(0x81, 0xFE);

}  // namespace core
