// A patch or a compressed whole file as the updater decodes it. Its SHA-256 is checked
// against the signed patch list before it is decoded, so only what the publisher made
// reaches the decoder; this holds the decoder to its bounds for any bytes all the same.
// The flag byte's lowest bit picks the decoder: clear, a patch against a fixed base of
// 8 KiB (the seeds made by `zstd -19 --patch-from`); set, a compressed whole file. The rest is the frame. The result may be at most
// 1 MiB: whatever the frame says, no more is written, and an outcome of `done` had
// nothing cut off.
#include "core/delta_codec.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::vector<std::uint8_t> base = fixedBase();
    BytesSource frame(data + 1, size - 1);
    CountingSink sink;
    const core::DecodeOutcome outcome = (data[0] & 1) ? core::decompressWhole(frame, maxResult, sink)
                                                      : core::applyPatch(base, frame, maxResult, sink);
    require(sink.written <= maxResult, "never more than the allowed size is written");
    require(outcome == core::DecodeOutcome::done || !core::decodeReason(outcome).empty(),
            "every refusal has a reason");
    require(outcome != core::DecodeOutcome::readFailed, "a source that never fails gives no failed read");
    return 0;
}
