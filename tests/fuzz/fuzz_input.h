#pragma once
#include "core/lead_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the fuzz targets share: reading an input as text fields, and stopping loudly when
// an invariant breaks. Builds for fuzzing define NDEBUG like any other, so assert() would
// check nothing.
namespace fuzz {

// A fuzz input as a flag byte, then any fixed-size numbers a target wants, then text fields
// separated by NUL bytes, which ANSI text the programs handle can never hold. Whatever is
// missing at the end of the input reads as zero or empty.
class TextFields {
public:
    TextFields(const std::uint8_t* data, std::size_t size);

    std::uint8_t flags() const { return flags_; }
    // The lead bytes the flag's lowest bit chooses: GBK when clear, the single-byte code
    // page 1252 (with its superscript digits) when set, so every search runs over both
    // readings of the same bytes.
    const core::LeadBytes& leadBytes() const;
    // A little-endian number of `bytes` bytes, taken before any field.
    std::uint64_t number(std::size_t bytes);
    // The next field.
    std::string_view next();
    // Everything not taken yet, separators included.
    std::string_view rest() const { return rest_; }

private:
    std::uint8_t flags_ = 0;
    std::string_view rest_;
};

// Prints the broken invariant and aborts, so libFuzzer keeps the input as a crash and
// shows the stack that led there.
void require(bool holds, std::string_view invariant);

}  // namespace fuzz
