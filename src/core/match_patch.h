#pragma once
#include "core/byte_stream.h"
#include "core/delta_codec.h"

#include <cstdint>
#include <span>
#include <vector>

// A patch made of approximate matches against the base, for programs: when code moves, the
// addresses it holds change by the same few values, so most of a new build is its old bytes
// plus small differences. The patch is three streams, each a zstd frame:
//
//   control     per step: how far to move in the base first (its sign in the low bit),
//               how many bytes to take from the base with a difference added, and how
//               many new bytes follow (three variable-length numbers)
//   difference  one byte per byte taken from the base, added to it (modulo 256): mostly
//               zeros, and repeated small values where addresses moved
//   extra       the bytes that came from nowhere in the base
//
// after a header: the magic "MTCHPAT1", a transform byte, the result's size, the size of
// what the steps make, the result's SHA-256 and the three frames' sizes (sizes as 64-bit
// little-endian numbers). Without a transform (0) the steps make the result; with the PE
// transform (1) they make the result's reference form (core/pe_references.h) from the
// base's, and the form is undone into the result.
namespace core {

// Largest base or target a match patch is made for: the maker's suffix sort holds 12 bytes
// per byte of the base, and its scan is slow where little matches. Programs are far smaller.
inline constexpr std::uint64_t matchPatchSizeLimit = 32ull << 20;

// A patch that turns base into target (each at most matchPatchSizeLimit). Throws std::runtime_error when
// the compression library fails (memory).
std::vector<std::uint8_t> makeMatchPatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target);

// Applies a match patch read from the source to base, writing the result (at most maxSize
// bytes, and exactly the size the header lists) into the sink in order from offset 0. It
// holds the base (the caller's), the patch's compressed streams and a decoding window of
// each (8 MiB at most). Without a transform the result is written as it is made and never
// held; with the PE transform it holds the base's reference form, the result's (at most
// twice the result and 64 bytes) and the result, which is written once its SHA-256 matched.
// A header that lists more than maxSize, or steps that would make more than the header
// lists, end tooLarge; steps that read outside the base, streams that do not end with the result, or
// a result whose SHA-256 is not the listed one end corrupt. What the sink throws goes up.
DecodeOutcome applyMatchPatch(std::span<const std::uint8_t> base, ByteSource& patch, std::uint64_t maxSize,
                              ByteSink& sink);

}  // namespace core
