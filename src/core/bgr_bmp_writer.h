#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/bmp_format.h"
#include "core/byte_stream.h"

namespace core {

// How a decoder hands over a row: byte order, and whether a fourth byte of alpha follows
// each pixel (straight, not premultiplied).
enum class RowFormat { Rgb, Rgba, Bgr, Bgra };

// Writes a decoded picture as a 24-bit bottom-up BMP, the rows taken top-down as a decoder
// delivers them. A pixel with alpha is drawn over `background` (the desktop colour, what
// shows through a transparent part of a wallpaper). Rows are gathered into bands and each
// band is written at its place with one write, as the JPEG conversion does.
class BgrBmpWriter {
public:
    // Plans the BMP; raises BmpTooLargeError before anything is opened.
    BgrBmpWriter(std::uint32_t width, std::uint32_t height, BmpColour background);

    const BmpLayout& layout() const { return layout_; }
    // What the writer holds at its height besides the sink: its band.
    std::uint64_t bandBytes() const;

    // Calls openSink() once and writes the headers.
    void open(const std::function<ByteSink&()>& openSink);
    // The next row from the top, `layout().width` pixels.
    void writeRow(const std::uint8_t* pixels, RowFormat format);
    // The next row from the top in the background colour alone (a part the file never
    // reached, or a GIF's canvas around its first frame).
    void writeBackgroundRow();
    // Fills every row not yet written with the background and writes the last band.
    void finish();

    std::uint32_t rowsWritten() const { return next_; }

private:
    std::uint8_t* nextSlot();
    void flush();

    BmpLayout layout_;
    BmpColour background_;
    ByteSink* sink_ = nullptr;
    std::uint32_t bandRows_;
    std::vector<std::uint8_t> band_;
    std::uint32_t bandTop_ = 0;  // the row at the band's top
    std::uint32_t next_ = 0;     // the next row to come
};

// Draws one straight-alpha channel value over the background's: rounded, 255 keeps the
// pixel and 0 gives the background.
inline std::uint8_t blendOver(std::uint8_t value, std::uint8_t alpha, std::uint8_t background) {
    const unsigned sum = unsigned{value} * alpha + unsigned{background} * (255u - alpha) + 127u;
    return static_cast<std::uint8_t>(sum / 255u);
}

}  // namespace core
