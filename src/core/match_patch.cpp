#include "core/match_patch.h"

#include "core/match_patch_format.h"
#include "core/pe_references.h"
#include "core/sha256.h"
#include "core/zstd_calls.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace core {
namespace {

namespace format = match_patch_format;

// Ends the decoding with its outcome; thrown and caught only inside this file.
struct Refusal {
    DecodeOutcome outcome;
};

[[noreturn]] void refuse(DecodeOutcome outcome) { throw Refusal{outcome}; }

std::uint64_t u64At(const std::array<std::uint8_t, format::headerSize>& header, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{header[at + i]} << (8 * i);
    return value;
}

// Reads exactly len bytes, or ends the decoding: a source that ends first is a cut-off patch.
void readExactly(ByteSource& source, std::uint8_t* into, std::size_t len) {
    while (len > 0) {
        const std::optional<std::size_t> got = source.read(into, len);
        if (!got) refuse(DecodeOutcome::readFailed);
        if (*got == 0) refuse(DecodeOutcome::truncated);
        into += *got;
        len -= *got;
    }
}

// A stream's compressed bytes, read as they come rather than reserved by the size the header
// claims: a header that lies holds no more memory than the patch really has.
std::vector<std::uint8_t> readStream(ByteSource& source, std::uint64_t size) {
    constexpr std::size_t piece = 64 << 10;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) {
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - at)));
        readExactly(source, bytes.data() + at, bytes.size() - at);
    }
    return bytes;
}

struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One stream decoded a window at a time. Every failure of its frame is a corrupt patch.
class StreamReader {
public:
    explicit StreamReader(std::vector<std::uint8_t> compressed)
        : compressed_(std::move(compressed)), context_(ZSTD_createDCtx()), window_(ZSTD_DStreamOutSize()) {
        if (!context_) throw std::runtime_error("zstd: out of memory");
        zstd_calls::checked(ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, format::streamWindowLog));
    }

    void read(std::uint8_t* into, std::size_t len) {
        while (len > 0) {
            if (at_ == end_ && !refill()) refuse(DecodeOutcome::corrupt);
            const std::size_t n = std::min(len, end_ - at_);
            std::copy_n(window_.data() + at_, n, into);
            at_ += n;
            into += n;
            len -= n;
        }
    }

    std::uint8_t byte() {
        std::uint8_t b = 0;
        read(&b, 1);
        return b;
    }

    // True when the whole frame has been read and gives nothing more.
    bool ended() { return at_ == end_ && !refill() && frameDone_ && input_.pos == input_.size; }

private:
    // Decodes more into the window; false when nothing more comes.
    bool refill() {
        at_ = end_ = 0;
        while (!frameDone_) {
            ZSTD_outBuffer output{window_.data(), window_.size(), 0};
            const std::size_t result = ZSTD_decompressStream(context_.get(), &output, &input_);
            if (ZSTD_isError(result)) refuse(DecodeOutcome::corrupt);
            frameDone_ = result == 0;
            end_ = output.pos;
            if (end_ > 0) return true;
            // Input all given and nothing made: the frame is cut off.
            if (!frameDone_ && input_.pos == input_.size) refuse(DecodeOutcome::corrupt);
        }
        return false;
    }

    std::vector<std::uint8_t> compressed_;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> context_;
    ZSTD_inBuffer input_{compressed_.data(), compressed_.size(), 0};
    std::vector<std::uint8_t> window_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool frameDone_ = false;
};

std::uint64_t readNumber(StreamReader& control) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = control.byte();
        value |= std::uint64_t{b & 0x7fu} << shift;
        if ((b & 0x80) == 0) return value;
    }
    refuse(DecodeOutcome::corrupt);
}

// Writes the result in order, hashing it on the way.
class ResultWriter {
public:
    // Without a hash, what is written is not the result (a reference form) and is not hashed.
    ResultWriter(ByteSink& sink, std::uint64_t size, Sha256* hash) : sink_(sink), size_(size), hash_(hash) {}

    // Room for len more bytes within the listed size, or the patch claims too much.
    void claim(std::uint64_t len) const {
        if (len > size_ - written_) refuse(DecodeOutcome::tooLarge);
    }
    void write(const std::uint8_t* data, std::size_t len) {
        sink_.writeAt(written_, data, len);
        if (hash_) hash_->update({data, len});
        written_ += len;
    }
    std::uint64_t written() const { return written_; }

private:
    ByteSink& sink_;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
    Sha256* hash_;
};

void applySteps(std::span<const std::uint8_t> base, std::array<StreamReader, format::streamCount>& streams,
                std::uint64_t size, ResultWriter& result) {
    StreamReader& control = streams[format::control];
    std::vector<std::uint8_t> piece(64 << 10);
    std::uint64_t basePosition = 0;
    while (result.written() < size) {
        const std::uint64_t moveCode = readNumber(control);
        const std::uint64_t fromBase = readNumber(control);
        const std::uint64_t fresh = readNumber(control);
        // A step that makes nothing would let a patch loop without end.
        if (fromBase == 0 && fresh == 0) refuse(DecodeOutcome::corrupt);
        // The move, its sign in the low bit, stays inside the base.
        const std::uint64_t distance = moveCode >> 1;
        if (moveCode & 1) {
            if (distance > basePosition) refuse(DecodeOutcome::corrupt);
            basePosition -= distance;
        } else {
            if (distance > base.size() - basePosition) refuse(DecodeOutcome::corrupt);
            basePosition += distance;
        }
        result.claim(fromBase);
        if (fromBase > base.size() - basePosition) refuse(DecodeOutcome::corrupt);
        for (std::uint64_t done = 0; done < fromBase;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), fromBase - done));
            streams[format::difference].read(piece.data(), n);
            for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>(piece[i] + base[basePosition + done + i]);
            result.write(piece.data(), n);
            done += n;
        }
        basePosition += fromBase;
        result.claim(fresh);
        for (std::uint64_t done = 0; done < fresh;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), fresh - done));
            streams[format::extra].read(piece.data(), n);
            result.write(piece.data(), n);
            done += n;
        }
    }
}

void endStreams(std::array<StreamReader, format::streamCount>& streams) {
    if (!std::ranges::all_of(streams, [](StreamReader& stream) { return stream.ended(); }))
        refuse(DecodeOutcome::corrupt);
}

class MemorySink final : public ByteSink {
public:
    void writeAt(std::uint64_t, const std::uint8_t* data, std::size_t len) override {
        bytes.insert(bytes.end(), data, data + len);
    }
    std::vector<std::uint8_t> bytes;
};

// The steps of a PE transform applied: they make the result's reference form from the
// base's, which is undone into the result. Holds the base's form, the result's and the
// result.
std::vector<std::uint8_t> undoneForm(std::span<const std::uint8_t> base,
                                     std::array<StreamReader, format::streamCount>& streams, std::uint64_t formSize) {
    const std::optional<PeReferences> references = findPeReferences(base);
    if (!references) refuse(DecodeOutcome::corrupt);
    const std::vector<std::uint8_t> baseForm = referenceForm(base, *references, sortedLabels(*references));
    MemorySink form;
    ResultWriter writer(form, formSize, nullptr);
    applySteps(baseForm, streams, formSize, writer);
    endStreams(streams);
    std::optional<std::vector<std::uint8_t>> file = fileFromReferenceForm(form.bytes);
    if (!file) refuse(DecodeOutcome::corrupt);
    return std::move(*file);
}

}  // namespace

DecodeOutcome applyMatchPatch(std::span<const std::uint8_t> base, ByteSource& patch, std::uint64_t maxSize,
                              ByteSink& sink) {
    try {
        std::array<std::uint8_t, format::headerSize> header{};
        readExactly(patch, header.data(), header.size());
        if (!std::ranges::equal(format::magic, std::span(header).first(format::magic.size()),
                                [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return DecodeOutcome::corrupt;
        const std::uint8_t transform = header[format::transformAt];
        const std::uint64_t size = u64At(header, format::resultSizeAt);
        const std::uint64_t stepsSize = u64At(header, format::stepsSizeAt);
        if (transform > format::peReferences) return DecodeOutcome::corrupt;
        if (size > maxSize) return DecodeOutcome::tooLarge;
        // The reference form is the file and its tables: far less than twice the file.
        if (transform == format::none ? stepsSize != size : stepsSize > 2 * size + 64) return DecodeOutcome::corrupt;
        std::array<std::vector<std::uint8_t>, format::streamCount> compressed;
        for (std::size_t s = 0; s < format::streamCount; ++s)
            compressed[s] = readStream(patch, u64At(header, format::streamSizesAt + 8 * s));
        std::uint8_t after = 0;
        const std::optional<std::size_t> more = patch.read(&after, 1);
        if (!more) return DecodeOutcome::readFailed;
        if (*more != 0) return DecodeOutcome::corrupt;
        std::array<StreamReader, format::streamCount> streams{StreamReader(std::move(compressed[0])),
                                                              StreamReader(std::move(compressed[1])),
                                                              StreamReader(std::move(compressed[2]))};
        const std::span<const std::uint8_t> digest = std::span(header).subspan(format::resultDigestAt, 32);
        if (transform == format::none) {
            Sha256 hash;
            ResultWriter result(sink, size, &hash);
            applySteps(base, streams, size, result);
            endStreams(streams);
            if (!std::ranges::equal(hash.finish(), digest)) return DecodeOutcome::corrupt;
            return DecodeOutcome::done;
        }
        const std::vector<std::uint8_t> file = undoneForm(base, streams, stepsSize);
        Sha256 hash;
        hash.update(file);
        if (file.size() != size || !std::ranges::equal(hash.finish(), digest)) return DecodeOutcome::corrupt;
        sink.writeAt(0, file.data(), file.size());
        return DecodeOutcome::done;
    } catch (const Refusal& refusal) {
        return refusal.outcome;
    }
}

}  // namespace core
