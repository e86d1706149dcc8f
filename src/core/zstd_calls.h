#pragma once
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

// What the two halves of core/delta_codec share of zstd. The decoding half is apart from
// the encoding one (delta_encoder.cpp) so that the updater, which only decodes, links none
// of the library's compressors: they made it a third larger.
namespace core::zstd_calls {

inline std::size_t checked(std::size_t result) {
    if (ZSTD_isError(result)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(result));
    return result;
}

// The window a patch needs: the decoder keeps the base in front of the result, and a match
// near the result's end may reach back to the base's start. Each side bounds it by its own
// limits.
inline int patchWindowLog(std::uint64_t baseSize, std::uint64_t resultSize) {
    return static_cast<int>(std::bit_width(std::max(baseSize, resultSize))) + 1;
}

}  // namespace core::zstd_calls
