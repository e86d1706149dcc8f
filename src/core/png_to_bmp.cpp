#include "core/png_to_bmp.h"

#include <memory>
#include <optional>
#include <vector>

#include <spng.h>

#include "core/bgr_bmp_writer.h"

namespace core {
namespace {

// Ancillary chunks libspng may keep (text, ICC profiles...): none of them is drawn, and a
// file cannot make the decoder hold more than this beside its rows.
constexpr std::size_t chunkSizeLimit = 8 * 1024 * 1024;
constexpr std::size_t chunkCacheLimit = 32 * 1024 * 1024;
// libspng's tables, its zlib stream and input buffer, and the cached chunks.
constexpr std::uint64_t fixedPart = 256 * 1024 + chunkCacheLimit;

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// The source as libspng reads it: each read must be filled whole. A failed read is kept
// apart from an end, as a file that cannot be read must not pass for a shorter one.
struct StreamState {
    ByteSource& source;
    bool readFailed = false;

    static int read(spng_ctx*, void* user, void* destination, std::size_t length) {
        StreamState& self = *static_cast<StreamState*>(user);
        auto* out = static_cast<std::uint8_t*>(destination);
        while (length > 0) {
            const std::optional<std::size_t> got = self.source.read(out, length);
            if (!got) {
                self.readFailed = true;
                return SPNG_IO_ERROR;
            }
            if (*got == 0) return SPNG_IO_EOF;
            out += *got;
            length -= *got;
        }
        return 0;
    }
};

class PngDecoder {
public:
    explicit PngDecoder(ByteSource& source) : state_{source}, context_(spng_ctx_new(0)) {
        if (!context_) throw PictureError("PNG", SPNG_EMEM);
        check(spng_set_png_stream(context_.get(), &StreamState::read, &state_));
        check(spng_set_chunk_limits(context_.get(), chunkSizeLimit, chunkCacheLimit));
        check(spng_get_ihdr(context_.get(), &header_));
    }

    const spng_ihdr& header() const { return header_; }
    spng_ctx* context() { return context_.get(); }

    // Whether a pixel can be anything but opaque: an alpha channel, or a tRNS chunk (read
    // with the other chunks before the pixels).
    bool hasTransparency() {
        if (header_.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || header_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
            return true;
        spng_trns transparency;
        const int result = spng_get_trns(context_.get(), &transparency);
        if (result == SPNG_ECHUNKAVAIL) return false;
        check(result);
        return true;
    }

    // Raises the error a call returned, or the read failure behind it.
    void check(int result) const {
        if (result == 0) return;
        throw PictureError("PNG", state_.readFailed ? SPNG_IO_ERROR : result);
    }

    // An error among the pixels ends the picture there, unless a read failed.
    bool pixelsGoOn(int result) const {
        if (state_.readFailed) throw PictureError("PNG", SPNG_IO_ERROR);
        return result == 0;
    }

private:
    StreamState state_;
    std::unique_ptr<spng_ctx, ContextFree> context_;
    spng_ihdr header_{};
};

// Rows straight from the decoder into the bands.
void writeRows(PngDecoder& decoder, BgrBmpWriter& writer, int format, RowFormat rowFormat, std::size_t rowBytes) {
    std::vector<std::uint8_t> row(rowBytes);
    if (!decoder.pixelsGoOn(spng_decode_image(decoder.context(), nullptr, 0, format,
                                              SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)))
        return;
    for (;;) {
        const int result = spng_decode_row(decoder.context(), row.data(), row.size());
        if (result != 0 && result != SPNG_EOI) {
            decoder.pixelsGoOn(result);
            return;
        }
        writer.writeRow(row.data(), rowFormat);
        if (result == SPNG_EOI) return;
    }
}

// The passes fill one whole picture, then it is written. A pixel no pass reached keeps
// alpha 0 and so shows the background.
void writeInterlaced(PngDecoder& decoder, BgrBmpWriter& writer, std::vector<std::uint8_t>& picture) {
    decoder.pixelsGoOn(
        spng_decode_image(decoder.context(), picture.data(), picture.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    const std::size_t rowBytes = std::size_t{decoder.header().width} * 4;
    for (std::uint32_t y = 0; y < decoder.header().height; ++y)
        writer.writeRow(&picture[y * rowBytes], RowFormat::Rgba);
}

}  // namespace

void convertPngToBmp(ByteSource& source, BmpColour background, const std::function<ByteSink&()>& openSink,
                     MemoryBudget* budget) {
    // Declared before the decoder, so that the memory goes back only once it is freed.
    std::optional<MemoryBudget::Reservation> reservation;
    PngDecoder decoder(source);
    const spng_ihdr& header = decoder.header();
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    const bool transparent = interlaced || decoder.hasTransparency();
    const int format = transparent ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const std::uint64_t pixelBytes = transparent ? 4 : 3;
    BgrBmpWriter writer(header.width, header.height, background);

    // Before anything sized by the picture: libspng's rows (up to 8 bytes a pixel, a few
    // of them), ours, the band, and an interlaced picture whole.
    const std::uint64_t wholePicture = interlaced ? std::uint64_t{header.width} * header.height * 4 : 0;
    if (wholePicture > pictureMemoryLimit) throw PictureError("PNG", SPNG_EMEM);
    if (budget) {
        const std::uint64_t rows = std::uint64_t{header.width} * (4 * 8 + pixelBytes);
        reservation.emplace(budget->reserve(wholePicture + rows + writer.bandBytes() + fixedPart));
    }

    writer.open(openSink);
    if (interlaced) {
        std::vector<std::uint8_t> picture(wholePicture);
        writeInterlaced(decoder, writer, picture);
    } else {
        writeRows(decoder, writer, format, transparent ? RowFormat::Rgba : RowFormat::Rgb,
                  std::size_t{header.width} * pixelBytes);
    }
    writer.finish();
}

}  // namespace core
