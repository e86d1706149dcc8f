#include "core/match_patch.h"
#include "core/match_patch_format.h"
#include "core/pe_labels.h"
#include "core/pe_references.h"
#include "core/sha256.h"
#include "core/suffix_array.h"
#include "core/zstd_calls.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace core {
namespace {

namespace format = match_patch_format;

using Bytes = std::span<const std::uint8_t>;

// A match is taken once it beats the base at the last alignment by this many bytes: a
// shorter one costs a step for less than it saves.
constexpr std::int64_t betterBy = 8;

struct Streams {
    std::vector<std::uint8_t> control;
    std::vector<std::uint8_t> difference;
    std::vector<std::uint8_t> extra;
};

void putNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putMove(std::vector<std::uint8_t>& out, std::int64_t move) {
    putNumber(out, move < 0 ? (static_cast<std::uint64_t>(-move) << 1) | 1 : static_cast<std::uint64_t>(move) << 1);
}

// How far from `from` the base and target agree well enough to take with differences: the
// length where the matching bytes lead the others most (forward, or backward from the ends).
std::int64_t forwardExtent(Bytes base, Bytes target, std::int64_t baseFrom, std::int64_t targetFrom,
                           std::int64_t targetEnd) {
    std::int64_t same = 0, best = 0, length = 0;
    for (std::int64_t i = 0; targetFrom + i < targetEnd && baseFrom + i < std::ssize(base);) {
        if (base[baseFrom + i] == target[targetFrom + i]) ++same;
        ++i;
        if (same * 2 - i > best * 2 - length) {
            best = same;
            length = i;
        }
    }
    return length;
}

std::int64_t backwardExtent(Bytes base, Bytes target, std::int64_t baseEnd, std::int64_t targetEnd,
                            std::int64_t targetFloor) {
    std::int64_t same = 0, best = 0, length = 0;
    for (std::int64_t i = 1; targetEnd - i >= targetFloor && baseEnd - i >= 0; ++i) {
        if (base[baseEnd - i] == target[targetEnd - i]) ++same;
        if (same * 2 - i > best * 2 - length) {
            best = same;
            length = i;
        }
    }
    return length;
}

// Where two extents overlap, how much of the overlap the forward one keeps: the split that
// keeps the most matching bytes.
std::int64_t overlapSplit(Bytes base, Bytes target, std::int64_t lastTarget, std::int64_t lastBase,
                          std::int64_t forward, std::int64_t scan, std::int64_t matchBase, std::int64_t backward) {
    const std::int64_t overlap = (lastTarget + forward) - (scan - backward);
    std::int64_t score = 0, best = 0, split = 0;
    for (std::int64_t i = 0; i < overlap; ++i) {
        if (target[lastTarget + forward - overlap + i] == base[lastBase + forward - overlap + i]) ++score;
        if (target[scan - backward + i] == base[matchBase - backward + i]) --score;
        if (score > best) {
            best = score;
            split = i + 1;
        }
    }
    return split;
}

// The steps: exact matches found in the suffix array, each grown forward and backward into
// an approximate one; what lies between them goes to the extra stream.
Streams findSteps(Bytes base, Bytes target) {
    const std::vector<std::uint32_t> sorted = suffixArray(base);
    Streams out;
    const std::int64_t baseSize = std::ssize(base), targetSize = std::ssize(target);
    std::int64_t scan = 0, length = 0, matchBase = 0;
    std::int64_t lastTarget = 0, lastBase = 0, lastOffset = 0;
    std::int64_t pendingMove = 0;
    while (scan < targetSize) {
        std::int64_t oldScore = 0;
        scan += length;
        for (std::int64_t scored = scan; scan < targetSize; ++scan) {
            const LongestMatch match = longestMatch(base, sorted, target.subspan(static_cast<std::size_t>(scan)));
            matchBase = match.at;
            length = match.length;
            // How much of the new match the base already gives at the last step's alignment.
            for (; scored < scan + length; ++scored)
                if (scored + lastOffset >= 0 && scored + lastOffset < baseSize &&
                    base[scored + lastOffset] == target[scored])
                    ++oldScore;
            if ((length == oldScore && length != 0) || length > oldScore + betterBy) break;
            if (scan + lastOffset >= 0 && scan + lastOffset < baseSize && base[scan + lastOffset] == target[scan])
                --oldScore;
        }
        if (length == oldScore && scan != targetSize) continue;
        std::int64_t forward = forwardExtent(base, target, lastBase, lastTarget, scan);
        std::int64_t backward = scan < targetSize ? backwardExtent(base, target, matchBase, scan, lastTarget + forward) : 0;
        if (lastTarget + forward > scan - backward) {
            const std::int64_t overlap = (lastTarget + forward) - (scan - backward);
            const std::int64_t split = overlapSplit(base, target, lastTarget, lastBase, forward, scan, matchBase, backward);
            forward += split - overlap;
            backward -= split;
        }
        const std::int64_t fresh = (scan - backward) - (lastTarget + forward);
        for (std::int64_t i = 0; i < forward; ++i)
            out.difference.push_back(static_cast<std::uint8_t>(target[lastTarget + i] - base[lastBase + i]));
        out.extra.insert(out.extra.end(), target.begin() + lastTarget + forward, target.begin() + (scan - backward));
        const std::int64_t move = (matchBase - backward) - (lastBase + forward);
        // A step that makes nothing only moves: its move joins the next one's.
        if (forward != 0 || fresh != 0) {
            putMove(out.control, pendingMove);
            putNumber(out.control, static_cast<std::uint64_t>(forward));
            putNumber(out.control, static_cast<std::uint64_t>(fresh));
            pendingMove = 0;
        }
        pendingMove += move;
        lastTarget = scan - backward;
        lastBase = matchBase - backward;
        lastOffset = matchBase - scan;
    }
    return out;
}

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& stream) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> c(ZSTD_createCCtx());
    if (!c) throw std::runtime_error("zstd: out of memory");
    zstd_calls::checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, 19));
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    const int windowLog = std::clamp(zstd_calls::patchWindowLog(stream.size(), 0), bounds.lowerBound, format::streamWindowLog);
    zstd_calls::checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, windowLog));
    std::vector<std::uint8_t> out(ZSTD_compressBound(stream.size()));
    out.resize(zstd_calls::checked(ZSTD_compress2(c.get(), out.data(), out.size(), stream.data(), stream.size())));
    return out;
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The patch whose steps make `made` from `from`, and whose result is `target`.
std::vector<std::uint8_t> packed(format::Transform transform, std::span<const std::uint8_t> target,
                                 std::span<const std::uint8_t> from, std::span<const std::uint8_t> made) {
    const Streams streams = findSteps(from, made);
    const std::vector<std::uint8_t> frames[] = {compressed(streams.control), compressed(streams.difference),
                                                compressed(streams.extra)};
    std::vector<std::uint8_t> patch(format::magic.begin(), format::magic.end());
    patch.push_back(transform);
    putU64(patch, target.size());
    putU64(patch, made.size());
    Sha256 hash;
    hash.update(target);
    const Sha256Digest digest = hash.finish();
    patch.insert(patch.end(), digest.begin(), digest.end());
    for (const std::vector<std::uint8_t>& frame : frames) putU64(patch, frame.size());
    for (const std::vector<std::uint8_t>& frame : frames) patch.insert(patch.end(), frame.begin(), frame.end());
    return patch;
}

}  // namespace

std::vector<std::uint8_t> makeMatchPatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target) {
    if (base.size() > matchPatchSizeLimit || target.size() > matchPatchSizeLimit)
        throw std::runtime_error("file too large for a match patch");
    std::vector<std::uint8_t> patch = packed(format::none, target, base, target);
    // Two builds of a program: a patch over their reference forms, when it is smaller.
    const std::optional<PeReferences> baseReferences = findPeReferences(base);
    const std::optional<PeReferences> targetReferences = findPeReferences(target);
    if (baseReferences && targetReferences) {
        const LabelTable baseLabels = sortedLabels(*baseReferences);
        const std::vector<std::uint8_t> baseForm = referenceForm(base, *baseReferences, baseLabels);
        // The targets paired with the base's, and in plain address order: where the pairing
        // goes wrong a few times, two builds with the same targets keep every index in order.
        for (const LabelTable& labels : {targetLabels(base, *baseReferences, baseLabels, target, *targetReferences),
                                         sortedLabels(*targetReferences)}) {
            std::vector<std::uint8_t> transformed =
                packed(format::peReferences, target, baseForm, referenceForm(target, *targetReferences, labels));
            if (transformed.size() < patch.size()) patch = std::move(transformed);
        }
    }
    return patch;
}

}  // namespace core
