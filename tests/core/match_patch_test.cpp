/*
 * Makes patches between byte strings and applies them again, then feeds the decoder damaged and
 * handmade ones to see how it refuses them. apply() is the common path: it reads the patch through
 * PieceSource, which varies the size of its reads, and collects the output in GrowingSink, which
 * insists on writes in order. Patches come either from makeMatchPatch() or from packed(), which
 * puts single streams together so that one rule can be broken at a time. A further test holds the
 * suffix array behind the matching against a plain sort.
 */
#include "core/match_patch.h"

#include "core/delta_codec.h"
#include "core/match_patch_format.h"
#include "core/sha256.h"
#include "core/suffix_array.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;
using core::DecodeOutcome;

// Gives the bytes in reads of varying sizes; a read past failAt fails.
class PieceSource final : public core::ByteSource {
public:
    // The bytes are held by reference and must outlive the source.
    explicit PieceSource(const Bytes& bytes, std::size_t failAt = SIZE_MAX) : bytes_(bytes), failAt_(failAt) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        if (at_ >= failAt_) return std::nullopt;
        // The size changes with the call number: 1 byte, then up to 7920, then up to 15839, cut to
        // the room and the bytes left. The added 1 keeps a read from returning 0, which means the
        // end, while bytes remain.
        const std::size_t n = std::min({len, bytes_.size() - at_, 1 + (calls_++ * 7919) % 50021});
        // Skipped for zero bytes because the data pointer of an empty vector may be null.
        if (n > 0) std::memcpy(buf, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const Bytes& bytes_;
    std::size_t failAt_;
    std::size_t at_ = 0;
    std::size_t calls_ = 0;
};

class GrowingSink final : public core::ByteSink {
public:
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override {
        // A gap or an overlap is an error of the decoder under test, not of the patch, so it
        // throws instead of giving an outcome.
        if (offset != bytes.size()) throw std::logic_error("write out of order");
        bytes.insert(bytes.end(), data, data + len);
    }
    Bytes bytes;
};

Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// A toy program: records of an opcode, three bytes of noise and a 32-bit address of another
// record. Inserting records at `insertAt` moves every record after it, and every address
// that points past it changes by the same amount: the change a rebuilt program shows.
Bytes program(std::size_t records, std::size_t insertAt, std::size_t inserted) {
    // The fixed seed gives two programs with the same number of records the same noise and the
    // same targets, so they differ only by the insertion and the addresses it moves.
    std::mt19937 random(7);
    Bytes bytes;
    const auto addressOf = [&](std::size_t record) {
        // A record is 8 bytes long. With 5 records inserted at 300, record 299 keeps its address
        // while record 300 moves from 8 * 300 to 8 * 305 past the start.
        return static_cast<std::uint32_t>(0x401000 + 8 * (record + (record >= insertAt ? inserted : 0)));
    };
    for (std::size_t r = 0; r < records; ++r) {
        if (r == insertAt)
            for (std::size_t i = 0; i < 8 * inserted; ++i) bytes.push_back(static_cast<std::uint8_t>(0x90 + i % 7));
        // The inserted bytes above draw no random numbers; if they did, the records after them
        // would no longer match those of the other program.
        const std::uint32_t target = addressOf(random() % records);
        bytes.push_back(0xe8);
        for (int i = 0; i < 3; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(target >> shift));
    }
    return bytes;
}

Bytes withBlocksSwapped(Bytes bytes) {
    // Moves the first third behind the rest, so that a patch has to go back in the base and cannot
    // only move forward.
    std::rotate(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3), bytes.end());
    return bytes;
}

DecodeOutcome apply(const Bytes& base, const Bytes& patch, std::uint64_t maxSize, Bytes& result) {
    PieceSource source(patch);
    GrowingSink sink;
    const DecodeOutcome outcome = core::applyMatchPatch(base, source, maxSize, sink);
    // Whatever was written is handed back even when the outcome is a failure, so that callers can
    // check how far the decoder went.
    result = sink.bytes;
    return outcome;
}

struct RoundTrip {
    std::string name;
    Bytes base;
    Bytes target;
};

std::vector<RoundTrip> roundTrips() {
    const Bytes some = noise(70000, 1);
    Bytes inserted = some;
    const Bytes block = noise(3000, 2);
    inserted.insert(inserted.begin() + 500, block.begin(), block.end());
    Bytes rewritten = some;
    for (std::size_t at = 100; at < rewritten.size(); at += 9000) rewritten[at] ^= 0x41;
    Bytes zeros(200000, 0);
    Bytes zerosChanged = zeros;
    zerosChanged[123456] = 1;
    return {
        {"both empty", {}, {}},
        {"from nothing", {}, some},
        {"to nothing", some, {}},
        {"same bytes", some, some},
        {"block inserted", some, inserted},
        {"bytes rewritten", some, rewritten},
        {"blocks swapped", some, withBlocksSwapped(some)},
        {"long runs", zeros, zerosChanged},
        {"unrelated", some, noise(5000, 3)},
        {"program rebuilt", program(20000, 300, 5), program(20000, 300, 0)},
        {"one byte", Bytes{1}, Bytes{2}},
    };
}

TEST(MatchPatch, RoundTripsTurnTheBaseIntoTheTarget) {
    for (const RoundTrip& c : roundTrips()) {
        const Bytes patch = core::makeMatchPatch(c.base, c.target);
        Bytes result;
        // The limit passed is the exact size of the target, so a result that just reaches the
        // limit must be accepted.
        EXPECT_EQ(apply(c.base, patch, c.target.size(), result), DecodeOutcome::done) << c.name;
        EXPECT_EQ(result, c.target) << c.name;
    }
}

// Where code moved, the addresses it holds changed by one value: the difference stream
// makes them repeats, where a patch of exact matches must spell out each changed address.
TEST(MatchPatch, MovedAddressesCostLessThanExactMatches) {
    const Bytes base = program(40000, 100, 0);
    // Three inserted records shift the addresses by 24. Only 100 of the 40000 records lie before
    // the insertion, so nearly every address in the program changes.
    const Bytes target = program(40000, 100, 3);
    const std::size_t matchPatch = core::makeMatchPatch(base, target).size();
    const std::size_t exactPatch = core::makePatch(base, target).size();
    EXPECT_LT(matchPatch * 2, exactPatch) << matchPatch << " against " << exactPatch;
}

TEST(MatchPatch, SuffixArrayIsSortedAndFindsTheLongestMatch) {
    const std::string text = "abracadabra_abracadabra_mississippi";
    const Bytes bytes(text.begin(), text.end());
    const std::vector<std::uint32_t> sorted = core::suffixArray(bytes);
    std::vector<std::uint32_t> expected(bytes.size());
    std::iota(expected.begin(), expected.end(), 0u);
    // A plain sort of the suffixes serves as the reference. A suffix that is the start of another
    // sorts before it.
    std::ranges::sort(expected, [&](std::uint32_t a, std::uint32_t b) {
        return std::string_view(text).substr(a) < std::string_view(text).substr(b);
    });
    EXPECT_EQ(sorted, expected);
    const std::string wanted = "cadabra_mx";
    // "cadabra_" occurs twice, but only the second is followed by m. The x that comes next is not
    // in the text there, so the match ends at 9 characters.
    const core::LongestMatch match =
        core::longestMatch(bytes, sorted, Bytes(wanted.begin(), wanted.end()));
    EXPECT_EQ(match.length, 9u);
    EXPECT_EQ(text.substr(match.at, 9), "cadabra_m");
}

// Patches put together by hand from their streams, to show what the decoder refuses.
struct HandPatch {
    std::string control;
    Bytes difference;
    Bytes extra;
    std::uint64_t listedSize;
    Bytes listedResult;  // whose SHA-256 the header lists
};

Bytes frame(const Bytes& stream) {
    Bytes out(ZSTD_compressBound(stream.size()));
    // The buffer starts at the largest size the compressed data can have and is then cut to the
    // length actually written.
    out.resize(ZSTD_compress(out.data(), out.size(), stream.data(), stream.size(), 3));
    return out;
}

void putU64(Bytes& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Lays the patch out in the order the decoder expects: magic, one zero byte, the two size fields,
// the digest, the three frame lengths and then the three frames. Lengths and frames must keep the
// same order of control, difference and extra.
Bytes packed(const HandPatch& hand) {
    namespace format = core::match_patch_format;
    Bytes patch(format::magic.begin(), format::magic.end());
    patch.push_back(0);
    putU64(patch, hand.listedSize);
    putU64(patch, hand.listedSize);
    Bytes listed(hand.listedResult.begin(), hand.listedResult.end());
    core::Sha256 hash;
    hash.update(listed);
    const core::Sha256Digest digest = hash.finish();
    patch.insert(patch.end(), digest.begin(), digest.end());
    const Bytes frames[] = {frame(Bytes(hand.control.begin(), hand.control.end())), frame(hand.difference),
                            frame(hand.extra)};
    for (const Bytes& f : frames) putU64(patch, f.size());
    for (const Bytes& f : frames) patch.insert(patch.end(), f.begin(), f.end());
    return patch;
}

TEST(MatchPatch, HandMadePatchesAreHeldToTheirBounds) {
    const Bytes base = {10, 20, 30, 40};
    // The first two bytes are those of the base plus the difference stream, 10 + 1 and 20 + 1. The
    // last two are taken from the extra stream.
    const Bytes abcd = {11, 21, 'x', 'y'};
    // Steps: no move, two bytes from the base plus one each, two new bytes.
    const std::string good = {0, 2, 2};
    // Making more bytes than the header lists counts as too large. Any disagreement with the base,
    // the streams or the digest counts as corrupt.
    struct Case {
        std::string name;
        HandPatch hand;
        DecodeOutcome outcome;
    } cases[] = {
        {"the good patch", {good, {1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::done},
        {"steps make more than listed", {{0, 2, 3}, {1, 1}, {'x', 'y', 'z'}, 4, abcd}, DecodeOutcome::tooLarge},
        {"base bytes past the listed size", {{0, 5, 0}, {1, 1, 1, 1, 1}, {}, 4, abcd}, DecodeOutcome::tooLarge},
        {"huge step", {{0, '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', 1, 0},
                       {1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::tooLarge},
        {"reads past the base's end", {{0, 2, 0, 2, 2, 2}, {1, 1, 0, 0}, {'x', 'y'}, 6, abcd}, DecodeOutcome::corrupt},
        {"moves past the base's end", {{0, 2, 0, 6, 2, 2}, {1, 1, 0, 0}, {'x', 'y'}, 6, abcd}, DecodeOutcome::corrupt},
        {"moves before the base's start", {{3, 2, 2}, {1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::corrupt},
        {"a step that makes nothing", {{2, 0, 0, 0, 2, 2}, {1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::corrupt},
        {"steps end early", {{0, 2, 1}, {1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::corrupt},
        {"difference left over", {good, {1, 1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::corrupt},
        {"extra left over", {good, {1, 1}, {'x', 'y', 'z'}, 4, abcd}, DecodeOutcome::corrupt},
        {"another result listed", {good, {1, 1}, {'x', 'y'}, 4, {11, 21, 'x', 'z'}}, DecodeOutcome::corrupt},
        {"number that never ends", {{0, 2, '\x80'}, {1, 1}, {'x', 'y'}, 4, abcd}, DecodeOutcome::corrupt},
    };
    for (const Case& c : cases) {
        Bytes result;
        // The limit of 100 is above the listed sizes, so a result that is too large was measured
        // against the header and not against the caller's limit.
        EXPECT_EQ(apply(base, packed(c.hand), 100, result), c.outcome) << c.name;
        // Holds for refused patches too: the bound has to be checked before the bytes are written,
        // not afterwards.
        EXPECT_LE(result.size(), c.hand.listedSize) << c.name;
        if (c.outcome == DecodeOutcome::done) {
            EXPECT_EQ(result, abcd);
        }
    }
}

TEST(MatchPatch, DamagedPatchesAreRefused) {
    const Bytes base = program(5000, 50, 0);
    const Bytes target = program(5000, 50, 2);
    const Bytes patch = core::makeMatchPatch(base, target);
    Bytes result;
    EXPECT_EQ(apply(base, patch, target.size() - 1, result), DecodeOutcome::tooLarge);
    // Nothing was written, so the size was refused from the header before any output was made.
    EXPECT_TRUE(result.empty());
    // The cuts fall before the first byte, inside the header, right after it and one byte before
    // the end. Each is reported as truncated and not as corrupt.
    for (std::size_t keep : {std::size_t{0}, std::size_t{7}, core::match_patch_format::headerSize, patch.size() - 1})
        EXPECT_EQ(apply(base, Bytes(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(keep)), SIZE_MAX, result),
                  DecodeOutcome::truncated) << "kept " << keep;
    Bytes trailing = patch;
    trailing.push_back(0);
    Bytes foreign = patch;
    foreign[0] = 'N';
    Bytes transformed = patch;
    transformed[core::match_patch_format::transformAt] = 0x7f;
    Bytes otherBase = base;
    // The patch itself is intact here; one changed bit in the base makes a result whose digest
    // differs from the listed one.
    otherBase[base.size() / 2] ^= 1;
    for (const Bytes* input : {&trailing, &foreign, &transformed})
        EXPECT_EQ(apply(base, *input, SIZE_MAX, result), DecodeOutcome::corrupt);
    EXPECT_EQ(apply(otherBase, patch, SIZE_MAX, result), DecodeOutcome::corrupt);
    // A zstd patch is not a match patch.
    EXPECT_EQ(apply(base, core::makePatch(base, target), SIZE_MAX, result), DecodeOutcome::corrupt);
    // The failure comes at the first read that starts at or past the middle, even if an earlier
    // read already delivered the remaining bytes. It must be told apart from a patch that is
    // merely too short.
    PieceSource failing(patch, patch.size() / 2);
    GrowingSink sink;
    EXPECT_EQ(core::applyMatchPatch(base, failing, SIZE_MAX, sink), DecodeOutcome::readFailed);
}

}  // namespace
