#include "core/bgr_bmp_writer.h"

#include <algorithm>
#include <cstring>

namespace core {
namespace {

// Rows gathered before one write: as many as the JPEG conversion's band.
constexpr std::uint32_t bandRowCount = 16;

template <int Red, int Green, int Blue>
void copyOpaque(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, int step) {
    for (std::uint32_t x = 0; x < width; ++x, in += step, out += 3) {
        out[0] = in[Blue];
        out[1] = in[Green];
        out[2] = in[Red];
    }
}

template <int Red, int Green, int Blue>
void blendRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, BmpColour background) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        const std::uint8_t alpha = in[3];
        out[0] = blendOver(in[Blue], alpha, background.blue);
        out[1] = blendOver(in[Green], alpha, background.green);
        out[2] = blendOver(in[Red], alpha, background.red);
    }
}

}  // namespace

BgrBmpWriter::BgrBmpWriter(std::uint32_t width, std::uint32_t height, BmpColour background)
    : layout_(planBmp(width, height, 24, 0)), background_(background), bandRows_(std::min(bandRowCount, height)) {}

std::uint64_t BgrBmpWriter::bandBytes() const {
    return std::uint64_t{bandRows_} * layout_.stride;
}

// The band comes after the headers: a sink that refuses the file (a full disk) is met
// before the band of a wide picture is allocated.
void BgrBmpWriter::open(const std::function<ByteSink&()>& openSink) {
    sink_ = &openSink();
    const std::vector<std::uint8_t> headers = encodeBmpHeaders(layout_, {});
    sink_->writeAt(0, headers.data(), headers.size());
    band_.assign(bandBytes(), 0);  // zeroed once: the row padding stays zero
}

std::uint8_t* BgrBmpWriter::nextSlot() {
    return &band_[std::size_t{bandRows_ - 1 - (next_ - bandTop_)} * layout_.stride];
}

void BgrBmpWriter::writeRow(const std::uint8_t* pixels, RowFormat format) {
    std::uint8_t* out = nextSlot();
    const std::uint32_t width = layout_.width;
    switch (format) {
        case RowFormat::Rgb: copyOpaque<0, 1, 2>(pixels, out, width, 3); break;
        case RowFormat::Bgr: std::memcpy(out, pixels, std::size_t{width} * 3); break;
        case RowFormat::Rgba: blendRow<0, 1, 2>(pixels, out, width, background_); break;
        case RowFormat::Bgra: blendRow<2, 1, 0>(pixels, out, width, background_); break;
    }
    if (++next_ - bandTop_ == bandRows_) flush();
}

void BgrBmpWriter::writeBackgroundRow() {
    std::uint8_t* out = nextSlot();
    for (std::uint32_t x = 0; x < layout_.width; ++x, out += 3) {
        out[0] = background_.blue;
        out[1] = background_.green;
        out[2] = background_.red;
    }
    if (++next_ - bandTop_ == bandRows_) flush();
}

void BgrBmpWriter::finish() {
    while (next_ < layout_.height) writeBackgroundRow();
    flush();
}

// The band's rows fill it from its last slot backwards, so those written are one block in
// bottom-up order, at the place of the lowest.
void BgrBmpWriter::flush() {
    const std::uint32_t count = next_ - bandTop_;
    if (count == 0) return;
    const std::size_t first = std::size_t{bandRows_ - count} * layout_.stride;
    sink_->writeAt(layout_.rowOffset(next_ - 1), &band_[first], std::size_t{count} * layout_.stride);
    bandTop_ = next_;
}

}  // namespace core
