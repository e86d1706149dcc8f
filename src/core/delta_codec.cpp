/*
 * Decodes zstd frames piece by piece from a source to a sink, either on their own or against a
 * base held in memory. Both entry points set up a decoder with a window bound and hand it to one
 * shared loop, which reads, decodes and writes at a running offset. Bad input comes back as an
 * outcome, while a decoder that cannot be set up throws. Output written before a failure stays in
 * the sink, so only the outcome done vouches for it.
 */
#include "core/delta_codec.h"

#include "core/zstd_calls.h"

#include <algorithm>
#include <memory>

namespace core {
namespace {

using zstd_calls::checked;
using zstd_calls::patchWindowLog;

struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtx = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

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
        // The end of the frame is not enough for done: one more read must confirm that the source
        // has ended too.
        if (*got == 0) return frameDone ? DecodeOutcome::done : DecodeOutcome::truncated;
        // One frame per file: bytes after it are not ours.
        if (frameDone) return DecodeOutcome::corrupt;
        ZSTD_inBuffer input{in.data(), *got, 0};
        bool outputFull = false;
        // A full output buffer may leave decoded bytes inside the decoder, so the loop goes on
        // even when the input piece is used up.
        while (!frameDone && (input.pos < input.size || outputFull)) {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            const std::size_t result = ZSTD_decompressStream(d, &output, &input);
            if (ZSTD_isError(result)) return DecodeOutcome::corrupt;
            // Checked before the write, so written never passes maxSize and the subtraction cannot
            // wrap: with maxSize 100 and written 90, a piece of 11 bytes is refused whole.
            if (output.pos > maxSize - written) return DecodeOutcome::tooLarge;
            sink.writeAt(written, out.data(), output.pos);
            written += output.pos;
            outputFull = output.pos == output.size;
            frameDone = result == 0;
        }
        // Catches extra bytes in the same piece as the frame's end; those of a later read are
        // caught above.
        if (frameDone && input.pos < input.size) return DecodeOutcome::corrupt;
    }
}

DCtx newDecoder(int windowLogMax) {
    DCtx d(ZSTD_createDCtx());
    if (!d) throw std::runtime_error("zstd: out of memory");
    checked(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, windowLogMax));
    return d;
}

}  // namespace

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
    const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    const int windowLog = std::clamp(patchWindowLog(base.size(), maxSize), bounds.lowerBound, bounds.upperBound);
    DCtx d = newDecoder(windowLog);
    // zstd keeps a reference to the prefix, not a copy, so base must stay in place and unchanged
    // until the frame is decoded.
    checked(ZSTD_DCtx_refPrefix(d.get(), base.data(), base.size()));
    return decodeFrame(d.get(), patch, maxSize, sink);
}

DecodeOutcome decompressWhole(ByteSource& compressed, std::uint64_t maxSize, ByteSink& sink) {
    DCtx d = newDecoder(wholeFileWindowLog);
    return decodeFrame(d.get(), compressed, maxSize, sink);
}

}  // namespace core
