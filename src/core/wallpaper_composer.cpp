/*
 * Composes the wallpaper row by row and writes it out as a BMP. The constructor fixes once where
 * each picture shows; composeRow then lays down the desktop colour and has drawRun paint over it
 * every picture that crosses the row. writeComposedBmp drives this from the top row to the bottom,
 * a band at a time. Pictures are held by pointer and read only while composing, so they must
 * outlive the composer.
 */
#include "core/wallpaper_composer.h"

#include <algorithm>

namespace core {

WallpaperComposer::WallpaperComposer(const ScreenRect& screen, const std::vector<MonitorPicture>& monitors,
                                     FitMode mode, BmpColour background)
    : screen_(screen), background_(background) {
    for (auto it = monitors.rbegin(); it != monitors.rend(); ++it) {
        if (!it->picture) continue;
        const auto placement = placePicture(it->picture->width(), it->picture->height(), it->monitor, mode);
        if (!placement) continue;
        // The buffer holds one whole picture row, uncropped, at three bytes a pixel. With no row
        // held yet, the first drawRun is sure to read one.
        placed_.push_back(Placed{*placement, it->picture, std::vector<std::uint8_t>(std::size_t{it->picture->width()} * 3),
                                 std::nullopt});
    }
}

std::uint32_t WallpaperComposer::width() const { return static_cast<std::uint32_t>(screen_.width()); }

std::uint32_t WallpaperComposer::height() const { return static_cast<std::uint32_t>(screen_.height()); }

void WallpaperComposer::composeRow(std::uint32_t tileRow, std::span<std::uint8_t> bgr) {
    for (std::uint32_t x = 0; x < width(); ++x) {
        bgr[std::size_t{x} * 3] = background_.blue;
        bgr[std::size_t{x} * 3 + 1] = background_.green;
        bgr[std::size_t{x} * 3 + 2] = background_.red;
    }
    // With the screen's top at -200 and a height of 1000, tile row 0 shows screen row 0 and tile
    // row 900 shows screen row -100.
    const std::int64_t screenY = screenFromTile(tileRow, screen_.top, height());
    for (Placed& placed : placed_) {
        const ScreenRect& shown = placed.placement.shown;
        if (screenY >= shown.top && screenY < shown.bottom) drawRun(placed, screenY, bgr);
    }
}

void WallpaperComposer::drawRun(Placed& placed, std::int64_t screenY, std::span<std::uint8_t> bgr) {
    const ScreenRect& shown = placed.placement.shown;
    const ScreenRect& crop = placed.placement.crop;
    const auto sourceRow = static_cast<std::uint32_t>(
        samplePosition(screenY - shown.top, shown.height(), crop.top, crop.height()));
    // Picture rows are not asked for in rising order throughout: a monitor reaching from -200 to
    // 800 is drawn from screen row 0 down, and its upper 200 rows come last. readRow must
    // therefore be able to go back.
    if (placed.rowHeld != sourceRow) {
        placed.picture->readRow(sourceRow, placed.row);
        placed.rowHeld = sourceRow;
    }
    const std::int64_t from = std::max<std::int64_t>(shown.left, screen_.left);
    const std::int64_t to = std::min<std::int64_t>(shown.right, screen_.right);
    for (std::int64_t x = from; x < to; ++x) {
        const std::int64_t sourceX = samplePosition(x - shown.left, shown.width(), crop.left, crop.width());
        const std::uint8_t* pixel = &placed.row[static_cast<std::size_t>(sourceX) * 3];
        // Each pixel's place is worked out on its own, because a run that crosses screen column 0
        // splits in the tile: on a screen from -1920 to 1920, column -1 lands at 3839 and column 0
        // at 0.
        std::uint8_t* out = &bgr[std::size_t{tileFromScreen(x, width())} * 3];
        std::copy(pixel, pixel + 3, out);
    }
}

void writeComposedBmp(WallpaperComposer& composer, ByteSink& sink, std::size_t bandBytes) {
    const BmpLayout layout = planBmp(composer.width(), composer.height(), 24, 0);
    const std::vector<std::uint8_t> headers = encodeBmpHeaders(layout, {});
    sink.writeAt(0, headers.data(), headers.size());
    // A stride of 5760 and 1048576 band bytes give 182 rows; a band smaller than one row is raised
    // to one, and one larger than the picture is cut to its height.
    const std::uint32_t bandRows =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(bandBytes / layout.stride, 1, layout.height));
    // The band starts zeroed and composeRow writes only the pixels, so any padding at the end of a
    // stride stays zero from band to band.
    std::vector<std::uint8_t> band(std::size_t{bandRows} * layout.stride);
    for (std::uint32_t first = 0; first < layout.height; first += bandRows) {
        const std::uint32_t rows = std::min(bandRows, layout.height - first);
        // The file holds the rows bottom-up: the band's last row comes first in it.
        for (std::uint32_t i = 0; i < rows; ++i)
            composer.composeRow(first + i,
                                std::span(band).subspan(std::size_t{rows - 1 - i} * layout.stride, layout.stride));
        // Bands go from the picture's top down, so their file offsets fall, and the sink has to
        // accept that. With 10 rows in bands of 4, the writes start at the offsets of rows 3, 7
        // and 9.
        sink.writeAt(layout.rowOffset(first + rows - 1), band.data(), std::size_t{rows} * layout.stride);
    }
}

}  // namespace core
