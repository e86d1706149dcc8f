// A match patch as the updater decodes it, against a fixed base of 8 KiB. Its SHA-256 is
// checked against the signed patch list before it is decoded, so only what the publisher
// made reaches the decoder; this holds the decoder to its bounds for any bytes all the same.
// The result may be at most 1 MiB: whatever the header or the steps say, no more is written,
// nothing past the size the header lists, and an outcome of `done` wrote exactly that size.
#include "core/match_patch.h"

#include "fuzz_input.h"
#include "patch_fuzz.h"

#include <cstdint>
#include <vector>

namespace {

using fuzz::BytesSource;
using fuzz::CountingSink;
using fuzz::fixedBase;
using fuzz::require;

constexpr std::uint64_t maxResult = 1 << 20;

std::uint64_t listedSize(const std::uint8_t* data, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8 && 9 + i < size; ++i) value |= std::uint64_t{data[9 + i]} << (8 * i);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = fixedBase();
    BytesSource patch(data, size);
    CountingSink sink;
    const core::DecodeOutcome outcome = core::applyMatchPatch(base, patch, maxResult, sink);
    require(sink.written <= maxResult, "never more than the allowed size is written");
    require(sink.written <= listedSize(data, size), "never more than the header lists is written");
    require(outcome != core::DecodeOutcome::done || sink.written == listedSize(data, size),
            "a finished result has the listed size");
    require(outcome == core::DecodeOutcome::done || !core::decodeReason(outcome).empty(),
            "every refusal has a reason");
    require(outcome != core::DecodeOutcome::readFailed, "a source that never fails gives no failed read");
    return 0;
}
