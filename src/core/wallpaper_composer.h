#pragma once
#include "core/bmp_format.h"
#include "core/byte_stream.h"
#include "core/picture_rows.h"
#include "core/wallpaper_geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core {

// A monitor and the picture it shows; without a picture it shows the desktop colour.
struct MonitorPicture {
    ScreenRect monitor;
    PictureRows* picture = nullptr;
};

// The one picture a tiled wallpaper needs to show every monitor its own picture: as large
// as the virtual screen, with the screen's pixels wrapped about the tile origin (see
// tileFromScreen). It is made a row at a time from the pictures' rows, so that it is never
// held whole; each picture's row last read is kept, as neighbouring rows of an enlarged
// picture are the same one.
class WallpaperComposer {
public:
    // Where monitors overlap (mirrored displays), the one listed first shows.
    WallpaperComposer(const ScreenRect& screen, const std::vector<MonitorPicture>& monitors, FitMode mode,
                      BmpColour background);

    std::uint32_t width() const;
    std::uint32_t height() const;
    // Fills `bgr` (width() pixels of blue, green, red bytes) with row `tileRow`, from the top.
    void composeRow(std::uint32_t tileRow, std::span<std::uint8_t> bgr);

private:
    struct Placed {
        PicturePlacement placement;
        PictureRows* picture;
        std::vector<std::uint8_t> row;
        std::optional<std::uint32_t> rowHeld;
    };

    void drawRun(Placed& placed, std::int64_t screenY, std::span<std::uint8_t> bgr);

    ScreenRect screen_;
    BmpColour background_;
    std::vector<Placed> placed_;  // last listed first, so the first listed is drawn over the rest
};

// Writes the composed picture as a 24-bit BMP in bands of about `bandBytes` (at least one
// row): the memory it takes is one band and a row of each picture.
void writeComposedBmp(WallpaperComposer& composer, ByteSink& sink, std::size_t bandBytes);

}  // namespace core
