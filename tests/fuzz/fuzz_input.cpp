/*
 * Cuts a fuzz input into a flag byte, numbers and text fields by moving one view forward over the
 * caller's bytes, without copying them. Each read takes from the front, so the order of the calls
 * is the input's format. The fields are valid only as long as the input is. A broken invariant is
 * printed and ends the process.
 */
#include "fuzz_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

constexpr const core::LeadBytes& singleByteCodePage = core::codePage1252LeadBytes;

}  // namespace

TextFields::TextFields(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    flags_ = data[0];
    rest_ = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
}

const core::LeadBytes& TextFields::leadBytes() const {
    return flags_ & 1 ? singleByteCodePage : core::codePage936LeadBytes;
}

std::string_view TextFields::next() {
    const std::size_t end = rest_.find('\0');
    const std::string_view field = rest_.substr(0, end);
    // Without a NUL the field was the whole rest, so nothing remains and later fields are empty.
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return field;
}

std::uint64_t TextFields::number(std::size_t bytes) {
    std::uint64_t value = 0;
    // The bytes 34 12 (hex) read as 0x1234. At most 8 bytes may be asked for, as a longer shift is
    // undefined.
    for (std::size_t i = 0; i < bytes && i < rest_.size(); ++i)
        value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(std::min(bytes, rest_.size()));
    return value;
}

void require(bool holds, std::string_view invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(invariant.size()), invariant.data());
    std::abort();
}

}  // namespace fuzz
