#include "core/gif_to_bmp.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <gif_lib.h>

#include "core/bgr_bmp_writer.h"

namespace core {
namespace {

// giflib's state, tables and colour maps.
constexpr std::uint64_t fixedPart = 64 * 1024;
constexpr int noTransparency = -1;

// The source as giflib reads it: a short count is an end to giflib, so each read is filled
// as far as the file goes; a failed read is remembered, as it must not pass for an end.
struct StreamState {
    ByteSource& source;
    bool readFailed = false;

    static int read(GifFileType* gif, GifByteType* destination, int length) {
        StreamState& self = *static_cast<StreamState*>(gif->UserData);
        int done = 0;
        while (done < length) {
            const std::optional<std::size_t> got =
                self.source.read(destination + done, static_cast<std::size_t>(length - done));
            if (!got) {
                self.readFailed = true;
                break;
            }
            if (*got == 0) break;
            done += static_cast<int>(*got);
        }
        return done;
    }
};

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

class GifReader {
public:
    explicit GifReader(ByteSource& source) : state_{source} {
        int error = 0;
        gif_.reset(DGifOpen(&state_, &StreamState::read, &error));
        if (!gif_) throw PictureError("GIF", state_.readFailed ? D_GIF_ERR_READ_FAILED : error);
    }

    GifFileType& gif() { return *gif_; }

    // Reads up to the first frame's header, taking the transparent colour of a graphic
    // control extension on the way.
    void readToFirstFrame() {
        for (;;) {
            GifRecordType record;
            check(DGifGetRecordType(gif_.get(), &record));
            if (record == IMAGE_DESC_RECORD_TYPE) {
                check(DGifGetImageDesc(gif_.get()));
                return;
            }
            if (record == TERMINATE_RECORD_TYPE) throw PictureError("GIF", D_GIF_ERR_NO_IMAG_DSCR);
            if (record == EXTENSION_RECORD_TYPE) readExtension();
        }
    }

    int transparentIndex() const { return transparent_; }

    // The frame's rows in the order the file holds them; a row that does not come leaves
    // the rest undecoded. Returns whether each row came.
    std::vector<bool> readFrame(std::vector<std::uint8_t>& indexes) {
        const GifImageDesc& frame = gif_->Image;
        const auto width = static_cast<std::size_t>(frame.Width);
        std::vector<bool> decoded(static_cast<std::size_t>(frame.Height), false);
        if (frame.Width == 0) return decoded;  // a frame with no pixels has no rows to read
        for (const int row : rowOrder(frame.Height, frame.Interlace)) {
            if (DGifGetLine(gif_.get(), &indexes[row * width], frame.Width) != GIF_OK) {
                if (state_.readFailed) throw PictureError("GIF", D_GIF_ERR_READ_FAILED);
                break;
            }
            decoded[static_cast<std::size_t>(row)] = true;
        }
        return decoded;
    }

private:
    void check(int result) const {
        if (result == GIF_OK) return;
        throw PictureError("GIF", state_.readFailed ? D_GIF_ERR_READ_FAILED : gif_->Error);
    }

    void readExtension() {
        int code = 0;
        GifByteType* block = nullptr;
        check(DGifGetExtension(gif_.get(), &code, &block));
        // The graphic control block: size 4, flags (bit 0: transparency), delay, index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            transparent_ = (block[1] & 1) ? block[4] : noTransparency;
        while (block) check(DGifGetExtensionNext(gif_.get(), &block));
    }

    // Rows top-down, or the four passes of an interlaced frame.
    static std::vector<int> rowOrder(int height, bool interlaced) {
        std::vector<int> order;
        constexpr int starts[] = {0, 4, 2, 1};
        constexpr int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
            for (int row = interlaced ? starts[pass] : 0; row < height; row += interlaced ? steps[pass] : 1)
                order.push_back(row);
        return order;
    }

    StreamState state_;
    std::unique_ptr<GifFileType, GifClose> gif_;
    int transparent_ = noTransparency;
};

}  // namespace

void convertGifToBmp(ByteSource& source, BmpColour background, const std::function<ByteSink&()>& openSink,
                     MemoryBudget* budget) {
    // Declared first, so that the memory goes back only once all of it is freed.
    std::optional<MemoryBudget::Reservation> reservation;
    GifReader reader(source);
    reader.readToFirstFrame();
    GifFileType& gif = reader.gif();
    const GifImageDesc& frame = gif.Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif.SColorMap;
    if (!colours) throw PictureError("GIF", D_GIF_ERR_NO_COLOR_MAP);
    const auto left = static_cast<std::uint32_t>(frame.Left);
    const auto top = static_cast<std::uint32_t>(frame.Top);
    const auto frameWidth = static_cast<std::uint32_t>(frame.Width);
    const auto frameHeight = static_cast<std::uint32_t>(frame.Height);
    // A canvas with no pixels has nothing to show.
    if (std::max(gif.SWidth, frame.Left + frame.Width) == 0 || std::max(gif.SHeight, frame.Top + frame.Height) == 0)
        throw PictureError("GIF", D_GIF_ERR_IMAGE_DEFECT);
    BgrBmpWriter writer(std::max(static_cast<std::uint32_t>(gif.SWidth), left + frameWidth),
                        std::max(static_cast<std::uint32_t>(gif.SHeight), top + frameHeight), background);

    const std::uint64_t frameBytes = std::uint64_t{frameWidth} * frameHeight;
    if (frameBytes > pictureMemoryLimit) throw PictureError("GIF", D_GIF_ERR_NOT_ENOUGH_MEM);
    const std::uint64_t canvasRow = std::uint64_t{writer.layout().width} * 3;
    if (budget) reservation.emplace(budget->reserve(frameBytes + canvasRow + writer.bandBytes() + fixedPart));

    writer.open(openSink);
    std::vector<std::uint8_t> indexes(static_cast<std::size_t>(frameBytes));
    const std::vector<bool> decoded = reader.readFrame(indexes);

    // Each canvas row: the background, with the frame's row over it where it came.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(canvasRow));
    for (std::uint32_t x = 0; x < writer.layout().width; ++x) {
        row[x * 3] = background.blue;
        row[x * 3 + 1] = background.green;
        row[x * 3 + 2] = background.red;
    }
    for (std::uint32_t y = 0; y < writer.layout().height; ++y) {
        const bool inFrame = y >= top && y - top < frameHeight && decoded[y - top];
        if (!inFrame) {
            writer.writeBackgroundRow();
            continue;
        }
        const std::uint8_t* line = &indexes[std::size_t{y - top} * frameWidth];
        for (std::uint32_t x = 0; x < frameWidth; ++x) {
            const int index = line[x];
            std::uint8_t* out = &row[std::size_t{left + x} * 3];
            const bool shown = index != reader.transparentIndex() && index < colours->ColorCount;
            const GifColorType colour = shown ? colours->Colors[index] : GifColorType{background.red, background.green, background.blue};
            out[0] = colour.Blue;
            out[1] = colour.Green;
            out[2] = colour.Red;
        }
        writer.writeRow(row.data(), RowFormat::Bgr);
    }
    writer.finish();
}

}  // namespace core
