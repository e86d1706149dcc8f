#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the two halves of core/match_patch share: the header's layout. The maker is apart
// from the decoder so that the updater links no compressor.
namespace core::match_patch_format {

inline constexpr std::string_view magic = "MTCHPAT1";
inline constexpr std::size_t transformAt = 8;
inline constexpr std::size_t resultSizeAt = 9;
inline constexpr std::size_t stepsSizeAt = 17;
inline constexpr std::size_t resultDigestAt = 25;
inline constexpr std::size_t streamSizesAt = 57;
inline constexpr std::size_t streamCount = 3;
inline constexpr std::size_t headerSize = streamSizesAt + 8 * streamCount;

// The streams in the order they follow the header.
enum Stream : std::size_t { control = 0, difference = 1, extra = 2 };

// What the steps make: the result itself, or the form the transform undoes.
enum Transform : std::uint8_t { none = 0, peReferences = 1 };

// Largest window a stream's frame may ask of the decoder (8 MiB).
inline constexpr int streamWindowLog = 23;

}  // namespace core::match_patch_format
