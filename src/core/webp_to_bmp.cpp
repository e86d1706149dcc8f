#include "core/webp_to_bmp.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <webp/decode.h>

#include "core/bgr_bmp_writer.h"
#include "core/little_endian.h"

namespace core {
namespace {

constexpr std::size_t readChunk = 64 * 1024;
// "RIFF", the size of what follows, "WEBP".
constexpr std::size_t riffHeaderSize = 12;
// libwebp's tables, its rows of macroblocks (about 64 bytes a pixel of width) and ours.
constexpr std::uint64_t fixedPart = 256 * 1024;
constexpr std::uint64_t bytesPerColumn = 64;

struct IncrementalDecoderDelete {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The file's bytes as they are read. A failed read raises.
class FileBytes {
public:
    explicit FileBytes(ByteSource& source) : source_(source) {}

    // Reads at least until `size` bytes are held or the file ends.
    void readUpTo(std::size_t size) {
        while (bytes_.size() < size && !ended_) {
            const std::size_t held = bytes_.size();
            bytes_.resize(std::min(size, held + readChunk));
            const std::optional<std::size_t> got = source_.read(&bytes_[held], bytes_.size() - held);
            if (!got) throw PictureError("WebP", VP8_STATUS_NOT_ENOUGH_DATA);
            bytes_.resize(held + *got);
            ended_ = *got == 0;
        }
    }
    void reserve(std::size_t size) { bytes_.reserve(size); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool ended() const { return ended_; }

private:
    ByteSource& source_;
    std::vector<std::uint8_t> bytes_;
    bool ended_ = false;
};

// Reads until libwebp can tell the picture's size and kind from the header.
WebPBitstreamFeatures readFeatures(FileBytes& file) {
    WebPBitstreamFeatures features;
    for (std::size_t wanted = readChunk;; wanted += readChunk) {
        file.readUpTo(wanted);
        const std::vector<std::uint8_t>& bytes = file.bytes();
        const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        if (status == VP8_STATUS_OK) break;
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || file.ended()) throw PictureError("WebP", status);
    }
    // A file is a RIFF container, whose size field bounds what is read of it.
    const std::vector<std::uint8_t>& bytes = file.bytes();
    if (bytes.size() < riffHeaderSize || !std::equal(bytes.begin(), bytes.begin() + 4, "RIFF"))
        throw PictureError("WebP", VP8_STATUS_BITSTREAM_ERROR);
    if (features.has_animation) throw PictureError("WebP", VP8_STATUS_UNSUPPORTED_FEATURE);
    return features;
}

}  // namespace

void convertWebpToBmp(ByteSource& source, BmpColour background, const std::function<ByteSink&()>& openSink,
                      MemoryBudget* budget) {
    // Declared first, so that the memory goes back only once all of it is freed.
    std::optional<MemoryBudget::Reservation> reservation;
    FileBytes file(source);
    const WebPBitstreamFeatures features = readFeatures(file);
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    BgrBmpWriter writer(width, height, background);

    // Before anything sized by the picture: the file (as its RIFF header tells its size),
    // our picture, libwebp's own whole-picture buffers (a lossless picture's pixels, a lossy
    // one's alpha plane; a picture whose kind the header leaves open counts as lossless).
    const std::uint64_t fileSize = std::uint64_t{u32At(file.bytes(), 4)} + 8;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t pixelBytes = features.has_alpha ? 4 : 3;
    const bool lossy = features.format == 1;
    const std::uint64_t decoderPicture = lossy ? (features.has_alpha ? pixels : 0) : pixels * 4;
    const std::uint64_t wholePicture = fileSize + pixels * pixelBytes + decoderPicture;
    if (wholePicture > pictureMemoryLimit) throw PictureError("WebP", VP8_STATUS_OUT_OF_MEMORY);
    if (budget)
        reservation.emplace(budget->reserve(wholePicture + width * bytesPerColumn + writer.bandBytes() + fixedPart));

    file.reserve(static_cast<std::size_t>(fileSize));
    file.readUpTo(static_cast<std::size_t>(fileSize));
    writer.open(openSink);

    std::vector<std::uint8_t> picture(static_cast<std::size_t>(pixels * pixelBytes));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw PictureError("WebP", VP8_STATUS_INVALID_PARAM);
    config.output.colorspace = features.has_alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.data();
    config.output.u.RGBA.stride = static_cast<int>(width * pixelBytes);
    config.output.u.RGBA.size = picture.size();
    // The incremental decoder tells how far a cut-off or damaged file decoded.
    std::unique_ptr<WebPIDecoder, IncrementalDecoderDelete> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) throw PictureError("WebP", VP8_STATUS_OUT_OF_MEMORY);
    WebPIUpdate(decoder.get(), file.bytes().data(), file.bytes().size());
    int decodedRows = 0;
    if (!WebPIDecGetRGB(decoder.get(), &decodedRows, nullptr, nullptr, nullptr)) decodedRows = 0;

    const RowFormat format = features.has_alpha ? RowFormat::Bgra : RowFormat::Bgr;
    const std::size_t stride = static_cast<std::size_t>(width * pixelBytes);
    for (int y = 0; y < decodedRows; ++y) writer.writeRow(&picture[y * stride], format);
    writer.finish();
}

}  // namespace core
