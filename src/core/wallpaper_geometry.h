#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace core {

// A rectangle of screen pixels, right and bottom excluded, as the system gives monitors.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int64_t width() const { return std::int64_t{right} - left; }
    std::int64_t height() const { return std::int64_t{bottom} - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
    bool operator==(const ScreenRect&) const = default;
};

// The order in which monitors take their pictures: the primary one first (the system puts
// its top-left corner at 0,0), then the others left to right, and top to bottom where
// they share a left edge.
bool takesPictureBefore(const ScreenRect& a, const ScreenRect& b);
std::vector<ScreenRect> pictureOrder(std::vector<ScreenRect> monitors);

// The smallest rectangle holding every monitor: the virtual screen.
ScreenRect boundingRect(const std::vector<ScreenRect>& monitors);

// How a picture meets a monitor of another shape.
enum class FitMode {
    fill,     // scaled to cover the monitor, aspect kept, cut about its centre
    fit,      // scaled to lie whole inside it, aspect kept, bars of the desktop colour beside
    stretch,  // scaled to the monitor's sides, aspect given up
};

// The words Set.ini holds ("fill", "fit", "stretch"); any other text is the default, fill.
FitMode fitModeFromText(std::string_view text);
std::string_view fitModeText(FitMode mode);

// Where a picture shows on a monitor: `shown` is the part of the monitor it covers, and
// `crop` the part of the picture (in its own pixels, from its top-left) drawn over it.
struct PicturePlacement {
    ScreenRect shown;
    ScreenRect crop;
};

// A picture without pixels, or a monitor without area, has nothing to show.
std::optional<PicturePlacement> placePicture(std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                                             const ScreenRect& monitor, FitMode mode);

// The picture coordinate, inside [from, from + length), drawn at offset `at` of a run of
// `shownLength` screen pixels: each screen pixel takes the picture pixel under its centre.
std::int64_t samplePosition(std::int64_t at, std::int64_t shownLength, std::int64_t from, std::int64_t length);

// A tiled wallpaper repeats from the tile origin, the primary monitor's top-left corner
// (0,0 of the screen), every `period` pixels. The position inside the tile that screen
// coordinate `screen` shows, and back: the screen coordinate inside [start, start + period)
// that shows tile position `tile`. With period the virtual screen's size and start its
// left (or top) edge, a monitor left of or above the primary one (negative coordinates)
// finds its pixels wrapped to the tile's right (or bottom) end.
std::uint32_t tileFromScreen(std::int64_t screen, std::uint32_t period);
std::int64_t screenFromTile(std::uint32_t tile, std::int64_t start, std::uint32_t period);

}  // namespace core
