#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_stream.h"

// The one place that knows the compression library (zstd). A patch is a zstd frame made
// against the old file as its prefix ("patch-from"); a compressed whole file is a plain
// zstd frame. Both carry the result's size and a checksum of it. Decoding is streamed: the
// encoded bytes come from a ByteSource in pieces and the result goes to a ByteSink as it is
// made, so a whole file is never held, only the window the frame needs (and, for a patch,
// its base).
namespace core {

// Largest file that gets a patch: its base and result must both fit a 32-bit updater's
// memory at once.
inline constexpr std::uint64_t patchableFileSizeLimit = 256ull << 20;

// The largest window a compressed whole file may ask of its decoder, which then holds about
// this much whatever the file's size: well under 64 MiB. The publisher's frames ask 8 MiB.
inline constexpr int wholeFileWindowLog = 24;

// A patch that turns base into target (both at most patchableFileSizeLimit). Throws
// std::runtime_error when the library fails (memory).
std::vector<std::uint8_t> makePatch(std::span<const std::uint8_t> base,
                                    std::span<const std::uint8_t> target);

// Compresses everything the source gives into the sink, whose offsets start at 0;
// size is the source's length, written into the frame. Throws std::runtime_error when the
// source fails or does not give exactly size bytes, and what the sink throws.
void compressWhole(ByteSource& source, std::uint64_t size, ByteSink& sink);

enum class DecodeOutcome {
    done,        // the whole frame was decoded and its checksum matched
    corrupt,     // not a frame of ours, a damaged one, or a checksum that does not match
                 // (a patch applied to another base ends so)
    truncated,   // the input ended inside the frame
    tooLarge,    // the result would pass the size the caller allows
    readFailed,  // the source could not be read
};

// A short reason for the updater's log, in Chinese, UTF-8 (empty for done).
std::string_view decodeReason(DecodeOutcome outcome);

// Applies a patch read from the source to base, writing the result (at most maxSize bytes)
// into the sink from offset 0. What the sink throws goes up to the caller.
DecodeOutcome applyPatch(std::span<const std::uint8_t> base, ByteSource& patch,
                         std::uint64_t maxSize, ByteSink& sink);

// Decompresses a compressed whole file read from the source into the sink (at most maxSize
// bytes), holding only the window of wholeFileWindowLog. What the sink throws goes up.
DecodeOutcome decompressWhole(ByteSource& compressed, std::uint64_t maxSize, ByteSink& sink);

}  // namespace core
