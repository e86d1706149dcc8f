/*
 * Runs the patch codec and the whole-file compressor round trip in memory, then feeds the decoders
 * cut, damaged, foreign and oversized input. A PieceSource hands out the input in uneven pieces
 * and a GrowingSink collects the output, so the codec meets reads that match none of its own
 * buffer sizes. Base files are seeded noise and their successors come from one fixed edit, which
 * makes each run repeatable. Decoding reports through a DecodeOutcome, compressing through
 * exceptions, and the tests hold each to its own way.
 */
#include "core/delta_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <utility>

namespace core {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in namespace core, beside
// the type it prints. The outcome done is answered here and never passed to decodeReason.
void PrintTo(DecodeOutcome outcome, std::ostream* out) {
    *out << (outcome == DecodeOutcome::done ? std::string_view("done") : decodeReason(outcome));
}

}  // namespace core

namespace {

using Bytes = std::vector<std::uint8_t>;
using core::DecodeOutcome;

// Gives the bytes in reads of varying, odd sizes; a read past failAt fails.
class PieceSource final : public core::ByteSource {
public:
    // The bytes are held by reference, so the vector must outlive the source; a temporary would
    // dangle.
    explicit PieceSource(const Bytes& bytes, std::size_t failAt = SIZE_MAX) : bytes_(bytes), failAt_(failAt) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        // The position is checked only when a read begins: one that starts below failAt may run
        // past it, and the next one fails. nullopt means a failure, while 0 means the end of the
        // bytes.
        if (at_ >= failAt_) return std::nullopt;
        // The third limit varies the piece size by call: 1 byte at first, then 7920, then 15839.
        // As n never exceeds what is left, the subtraction cannot wrap.
        const std::size_t n = std::min({len, bytes_.size() - at_, 1 + (calls_++ * 7919) % 50021});
        // Returning here keeps memcpy from being called with the null pointer that an empty vector
        // may give.
        if (n == 0) return 0;
        std::memcpy(buf, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const Bytes& bytes_;
    std::size_t failAt_;
    std::size_t at_ = 0;
    std::size_t calls_ = 0;
};

// Keeps what is written, and insists that it comes in order from offset 0.
class GrowingSink final : public core::ByteSink {
public:
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override {
        // The offset must equal the number of bytes already held, so a gap, an overlap and a
        // rewrite all end the test with an exception.
        if (offset != bytes.size()) throw std::logic_error("write out of order");
        if (len > 0) bytes.insert(bytes.end(), data, data + len);
    }
    Bytes bytes;
};

// Bytes that do not compress, as in a program's code or a game's packed data.
Bytes noise(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the same size and seed give
    // the same bytes on every platform.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// A new release of base: a few places rewritten and a block inserted near the start.
Bytes edited(const Bytes& base) {
    Bytes target = base;
    // With 600000 bytes the places are 1000, 121000, 241000, 361000 and 481000: five runs of 64
    // bytes. The step is taken from the size, so it cannot be zero for a file long enough to enter
    // the loop.
    for (std::size_t at = 1000; at + 64 < target.size(); at += target.size() / 5) {
        std::fill_n(target.begin() + static_cast<std::ptrdiff_t>(at), 64, std::uint8_t{0x5a});
    }
    const Bytes inserted = noise(3000, 99);
    // The base needs at least 500 bytes for this position to exist. Inserting after the rewriting
    // moves every rewritten place up by 3000, so a match in the base lies at a different offset
    // than in the target.
    target.insert(target.begin() + 500, inserted.begin(), inserted.end());
    return target;
}

DecodeOutcome apply(const Bytes& base, const Bytes& patch, std::uint64_t maxSize, Bytes& result) {
    PieceSource source(patch);
    GrowingSink sink;
    const DecodeOutcome outcome = core::applyPatch(base, source, maxSize, sink);
    // The result is replaced whatever the outcome, so after a refusal it holds the bytes that were
    // written before the decoder stopped.
    result = sink.bytes;
    return outcome;
}

TEST(DeltaCodec, PatchTurnsTheBaseIntoTheNewFile) {
    const Bytes base = noise(600000, 1);
    const Bytes target = edited(base);
    const Bytes patch = core::makePatch(base, target);
    // Only the changes travel: the inserted block and the rewritten places, not the file.
    EXPECT_LT(patch.size(), 8000u);
    Bytes result;
    EXPECT_EQ(apply(base, patch, target.size(), result), DecodeOutcome::done);
    EXPECT_EQ(result, target);
}

// An empty base leaves the patch to carry the whole file, and an empty target must be accepted
// even under a limit of 0 bytes.
TEST(DeltaCodec, PatchesFromAndToNothing) {
    const Bytes some = noise(5000, 2);
    Bytes result;
    EXPECT_EQ(apply({}, core::makePatch({}, some), some.size(), result), DecodeOutcome::done);
    EXPECT_EQ(result, some);
    EXPECT_EQ(apply(some, core::makePatch(some, {}), 0, result), DecodeOutcome::done);
    EXPECT_TRUE(result.empty());
}

// The frame's checksum covers the result: a patch applied to another file than its base
// never passes for a good one.
TEST(DeltaCodec, PatchRefusesAnotherBase) {
    const Bytes base = noise(200000, 3);
    const Bytes target = edited(base);
    const Bytes patch = core::makePatch(base, target);
    Bytes otherBase = base;
    // Byte 150000 lies between the rewritten places at 121000 and 161000, so the target takes it
    // from the base. One wrong byte there must be enough for a refusal.
    otherBase[150000] ^= 0xff;
    Bytes result;
    EXPECT_EQ(apply(otherBase, patch, target.size(), result), DecodeOutcome::corrupt);
    EXPECT_EQ(apply(noise(200000, 4), patch, target.size(), result), DecodeOutcome::corrupt);
    EXPECT_EQ(apply({}, patch, target.size(), result), DecodeOutcome::corrupt);
}

TEST(DeltaCodec, CutPatchIsTruncated) {
    const Bytes base = noise(200000, 5);
    const Bytes target = edited(base);
    const Bytes patch = core::makePatch(base, target);
    // These cuts leave nothing, part of the zstd magic number, one byte past it, half the patch,
    // everything but the four-byte checksum, and all but one byte. Even when only checksum bytes
    // are missing, the outcome is truncated and not corrupt.
    for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{5}, patch.size() / 2, patch.size() - 4,
                             patch.size() - 1}) {
        const Bytes cut(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(keep));
        Bytes result;
        EXPECT_EQ(apply(base, cut, target.size(), result), DecodeOutcome::truncated) << "kept " << keep;
    }
}

TEST(DeltaCodec, DamagedOrForeignInputIsCorrupt) {
    const Bytes base = noise(100000, 6);
    const Bytes target = edited(base);
    const Bytes patch = core::makePatch(base, target);
    Bytes flipped = patch;
    flipped[flipped.size() / 2] ^= 0x10;
    Bytes trailing = patch;
    // A single byte after a complete frame is refused too: the input has to end where the frame
    // ends.
    trailing.push_back(0);
    const Bytes notZstd = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    // as_const gives all three pointers the type const Bytes*, without which the braced list has
    // no single element type.
    for (const Bytes* input : {&std::as_const(flipped), &std::as_const(trailing), &notZstd}) {
        Bytes result;
        EXPECT_EQ(apply(base, *input, target.size(), result), DecodeOutcome::corrupt);
    }
}

TEST(DeltaCodec, ResultPastTheAllowedSizeStops) {
    const Bytes base = noise(100000, 7);
    const Bytes target = edited(base);
    Bytes result;
    // The limit is one byte short of the result, so a decoder that compared the sizes inexactly
    // would let it pass.
    EXPECT_EQ(apply(base, core::makePatch(base, target), target.size() - 1, result), DecodeOutcome::tooLarge);
    EXPECT_LT(result.size(), target.size());
}

TEST(DeltaCodec, FailedReadIsNoEnd) {
    const Bytes base = noise(100000, 8);
    const Bytes patch = core::makePatch(base, edited(base));
    // Reads fail from the middle of the patch on. This must come out as readFailed, since
    // truncated would blame the patch for an error of its source.
    PieceSource source(patch, patch.size() / 2);
    GrowingSink sink;
    EXPECT_EQ(core::applyPatch(base, source, SIZE_MAX, sink), DecodeOutcome::readFailed);
}

// The compressor is told the size before it reads, and it must match what the source holds.
Bytes compressed(const Bytes& whole) {
    PieceSource source(whole);
    GrowingSink sink;
    core::compressWhole(source, whole.size(), sink);
    return sink.bytes;
}

// A file larger than the decoder's window, half of it repeating, comes back whole.
TEST(DeltaCodec, CompressedWholeFileComesBack) {
    Bytes whole = noise(1 << 20, 9);
    // The size is 12345 bytes past the window, so the decoder cannot keep the whole file in it.
    // The noise takes the first 1048576 bytes, and the run of one letter fills the rest and packs
    // to almost nothing.
    whole.resize((std::size_t{1} << core::wholeFileWindowLog) + 12345, 'x');
    const Bytes frame = compressed(whole);
    EXPECT_LT(frame.size(), whole.size() / 2);
    PieceSource source(frame);
    GrowingSink sink;
    EXPECT_EQ(core::decompressWhole(source, whole.size(), sink), DecodeOutcome::done);
    EXPECT_EQ(sink.bytes, whole);
}

TEST(DeltaCodec, CompressedWholeFileRefusals) {
    const Bytes whole = noise(300000, 10);
    const Bytes frame = compressed(whole);
    const Bytes same = whole;
    struct Case {
        Bytes input;
        std::uint64_t maxSize;
        DecodeOutcome outcome;
    } cases[] = {
        {Bytes(frame.begin(), frame.end() - 1), whole.size(), DecodeOutcome::truncated},
        {Bytes(frame.begin(), frame.begin() + 100), whole.size(), DecodeOutcome::truncated},
        {frame, whole.size() - 1, DecodeOutcome::tooLarge},
        {whole, whole.size(), DecodeOutcome::corrupt},
        // A patch needs its base: without it, it names bytes no decoder has.
        {core::makePatch(whole, same), whole.size(), DecodeOutcome::corrupt},
    };
    for (const Case& c : cases) {
        // Source and sink both remember their position, so each case needs a new pair.
        PieceSource source(c.input);
        GrowingSink sink;
        EXPECT_EQ(core::decompressWhole(source, c.maxSize, sink), c.outcome) << "input of " << c.input.size() << " bytes, limit " << c.maxSize;
    }
}

TEST(DeltaCodec, CompressingChecksTheSizeGiven) {
    const Bytes whole = noise(1000, 11);
    PieceSource source(whole);
    GrowingSink sink;
    // The source ends after 1000 bytes although 1001 were announced, and the shortfall has to
    // raise.
    EXPECT_THROW(core::compressWhole(source, whole.size() + 1, sink), std::runtime_error);
    // With failAt 0 even the first read fails.
    PieceSource failing(whole, 0);
    EXPECT_THROW(core::compressWhole(failing, whole.size(), sink), std::runtime_error);
}

}  // namespace
