#pragma once
#include "core/lead_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the fuzz targets share: reading an input as text fields, and stopping loudly when
// an invariant breaks. Builds for fuzzing define NDEBUG like any other, so assert() would
// check nothing.
namespace fuzz {

// A fuzz input as a flag byte followed by text fields separated by NUL bytes, which ANSI
// text the programs handle can never hold. Fields past the end of the input read as empty.
class TextFields {
public:
    TextFields(const std::uint8_t* data, std::size_t size);

    std::uint8_t flags() const { return flags_; }
    // The lead bytes the flag's lowest bit chooses: GBK when clear, a single-byte code page
    // when set, so every search runs over both readings of the same bytes.
    const core::LeadBytes& leadBytes() const;
    std::string_view next();

private:
    std::uint8_t flags_ = 0;
    std::string_view rest_;
    bool ended_ = false;
};

// A little-endian number of `bytes` bytes taken from the front of `input` (missing bytes
// read as zero), which is then shortened by them.
std::uint64_t takeNumber(std::string_view& input, std::size_t bytes);

// Prints the broken invariant and aborts, so libFuzzer keeps the input as a crash and
// shows the stack that led there.
void require(bool holds, std::string_view invariant);

}  // namespace fuzz
