#include "core/delta_codec.h"
#include "core/zstd_calls.h"

#include <memory>
#include <vector>

namespace core {
namespace {

using zstd_calls::checked;
using zstd_calls::patchWindowLog;

// Level 19 is the strongest level whose decoder needs no more than the window; the slow
// search is paid once, by the publisher.
constexpr int compressionLevel = 19;
// Patches are made twice and the smaller kept. The optimal parser of level 19 finds the
// most in small, scattered changes (a program rebuilt with one text changed), but on its
// own thread it takes the long matches into the base only as hints: a 64 MiB file with 1 %
// of its blocks rewritten gave a patch six times the changed bytes. Level 12 (btlazy2)
// takes them as they are, and gave the changed bytes in a tenth of the time. Above
// `optimalPatchLimit` the optimal parser's slow search is not tried.
constexpr int longMatchPatchLevel = 12;
constexpr std::uint64_t optimalPatchLimit = 32ull << 20;

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
using CCtx = std::unique_ptr<ZSTD_CCtx, CCtxFree>;

// A windowLog of 0 is the level's own.
CCtx newCompressor(int windowLog, int level = compressionLevel) {
    CCtx c(ZSTD_createCCtx());
    if (!c) throw std::runtime_error("zstd: out of memory");
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level));
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1));
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, windowLog));
    return c;
}

// The patch's window, within what the compressor takes.
int patchWindow(std::uint64_t baseSize, std::uint64_t resultSize) {
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    return std::clamp(patchWindowLog(baseSize, resultSize), bounds.lowerBound, bounds.upperBound);
}

std::vector<std::uint8_t> patchAtLevel(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target,
                                       int level) {
    CCtx c = newCompressor(patchWindow(base.size(), target.size()), level);
    // Matches far back into the base (a block moved, data inserted before it) are found by
    // the long-distance search.
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1));
    checked(ZSTD_CCtx_refPrefix(c.get(), base.data(), base.size()));
    std::vector<std::uint8_t> patch(ZSTD_compressBound(target.size()));
    patch.resize(checked(ZSTD_compress2(c.get(), patch.data(), patch.size(), target.data(), target.size())));
    return patch;
}

}  // namespace

std::vector<std::uint8_t> makePatch(std::span<const std::uint8_t> base,
                                    std::span<const std::uint8_t> target) {
    std::vector<std::uint8_t> patch = patchAtLevel(base, target, longMatchPatchLevel);
    if (target.size() <= optimalPatchLimit) {
        std::vector<std::uint8_t> optimal = patchAtLevel(base, target, compressionLevel);
        if (optimal.size() < patch.size()) patch = std::move(optimal);
    }
    return patch;
}

void compressWhole(ByteSource& source, std::uint64_t size, ByteSink& sink) {
    // The level's own window (8 MiB at most at level 19), well within the decoder's bound.
    CCtx c = newCompressor(0);
    // zstd's multi-threaded mode, with one worker, cuts the file into jobs of its own and
    // came out smaller than one thread (a 128 MiB text file: 16,299,600 bytes against
    // 16,310,696), as the `zstd` tool does; its output is the same for any number of
    // workers. A library built without threads compresses on the caller's thread.
    if (ZSTD_cParam_getBounds(ZSTD_c_nbWorkers).upperBound > 0)
        checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_nbWorkers, 1));
    checked(ZSTD_CCtx_setPledgedSrcSize(c.get(), size));
    std::vector<std::uint8_t> in(ZSTD_CStreamInSize());
    std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
    std::uint64_t written = 0;
    for (;;) {
        const std::optional<std::size_t> got = source.read(in.data(), in.size());
        if (!got) throw std::runtime_error("cannot read the file to compress");
        const ZSTD_EndDirective mode = *got == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{in.data(), *got, 0};
        std::size_t remaining = 0;
        do {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            // A source longer or shorter than size fails here, against the pledged size.
            remaining = checked(ZSTD_compressStream2(c.get(), &output, &input, mode));
            sink.writeAt(written, out.data(), output.pos);
            written += output.pos;
        } while (mode == ZSTD_e_end ? remaining != 0 : input.pos < input.size);
        if (mode == ZSTD_e_end) return;
    }
}

}  // namespace core
