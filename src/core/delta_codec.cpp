#include "core/delta_codec.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <stdexcept>
#include <string>

namespace core {
namespace {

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
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using CCtx = std::unique_ptr<ZSTD_CCtx, CCtxFree>;
using DCtx = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

std::size_t checked(std::size_t result) {
    if (ZSTD_isError(result)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(result));
    return result;
}

CCtx newCompressor(int windowLog, int level = compressionLevel) {
    CCtx c(ZSTD_createCCtx());
    if (!c) throw std::runtime_error("zstd: out of memory");
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level));
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1));
    checked(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, windowLog));
    return c;
}

// The window a patch needs: the decoder keeps the base in front of the result, and a match
// near the result's end may reach back to the base's start.
int patchWindowLog(std::uint64_t baseSize, std::uint64_t resultSize) {
    const int wanted = static_cast<int>(std::bit_width(std::max<std::uint64_t>(baseSize, resultSize))) + 1;
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    return std::clamp(wanted, bounds.lowerBound, bounds.upperBound);
}

// Decodes one frame from the source into the sink; the decoder has its window bound and,
// for a patch, its prefix already.
DecodeOutcome decodeFrame(ZSTD_DCtx* d, ByteSource& source, std::uint64_t maxSize, ByteSink& sink) {
    std::vector<std::uint8_t> in(ZSTD_DStreamInSize());
    std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
    std::uint64_t written = 0;
    bool frameDone = false;
    for (;;) {
        const std::optional<std::size_t> got = source.read(in.data(), in.size());
        if (!got) return DecodeOutcome::readFailed;
        if (*got == 0) return frameDone ? DecodeOutcome::done : DecodeOutcome::truncated;
        // One frame per file: bytes after it are not ours.
        if (frameDone) return DecodeOutcome::corrupt;
        ZSTD_inBuffer input{in.data(), *got, 0};
        bool outputFull = false;
        while (!frameDone && (input.pos < input.size || outputFull)) {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            const std::size_t result = ZSTD_decompressStream(d, &output, &input);
            if (ZSTD_isError(result)) return DecodeOutcome::corrupt;
            if (output.pos > maxSize - written) return DecodeOutcome::tooLarge;
            sink.writeAt(written, out.data(), output.pos);
            written += output.pos;
            outputFull = output.pos == output.size;
            frameDone = result == 0;
        }
        if (frameDone && input.pos < input.size) return DecodeOutcome::corrupt;
    }
}

DCtx newDecoder(int windowLogMax) {
    DCtx d(ZSTD_createDCtx());
    if (!d) throw std::runtime_error("zstd: out of memory");
    checked(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, windowLogMax));
    return d;
}

std::vector<std::uint8_t> patchAtLevel(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target,
                                       int level) {
    CCtx c = newCompressor(patchWindowLog(base.size(), target.size()), level);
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
    CCtx c = newCompressor(wholeFileWindowLog);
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

std::string_view decodeReason(DecodeOutcome outcome) {
    switch (outcome) {
    case DecodeOutcome::done: return {};
    case DecodeOutcome::corrupt: return "数据损坏或不适用于本地文件";
    case DecodeOutcome::truncated: return "数据不完整";
    case DecodeOutcome::tooLarge: return "解出的内容超过列出的大小";
    case DecodeOutcome::readFailed: return "无法读取下载的数据";
    }
    return {};
}

DecodeOutcome applyPatch(std::span<const std::uint8_t> base, ByteSource& patch,
                         std::uint64_t maxSize, ByteSink& sink) {
    const int windowLog = std::clamp(patchWindowLog(base.size(), maxSize),
                                     ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).lowerBound,
                                     ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
    DCtx d = newDecoder(windowLog);
    checked(ZSTD_DCtx_refPrefix(d.get(), base.data(), base.size()));
    return decodeFrame(d.get(), patch, maxSize, sink);
}

DecodeOutcome decompressWhole(ByteSource& compressed, std::uint64_t maxSize, ByteSink& sink) {
    DCtx d = newDecoder(wholeFileWindowLog);
    return decodeFrame(d.get(), compressed, maxSize, sink);
}

}  // namespace core
