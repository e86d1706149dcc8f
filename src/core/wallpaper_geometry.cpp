/*
 * Does the whole-number geometry of the wallpaper: ordering monitors, fitting a picture to one,
 * and mapping between screen, picture and tile coordinates. placePicture yields a shown and a crop
 * rectangle, and samplePosition then maps an offset within the first to a pixel of the second,
 * once for rows and once for columns. Sums are done in 64 bits, and nothing here keeps state.
 */
#include "core/wallpaper_geometry.h"

#include <algorithm>

namespace core {
namespace {

// a * b / c rounded to the nearest whole number, for non-negative figures that fit 64 bits.
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c) { return (2 * a * b + c) / (2 * c); }

// A run of `inner` pixels centred in [start, start + outer).
std::pair<std::int64_t, std::int64_t> centred(std::int64_t start, std::int64_t outer, std::int64_t inner) {
    // An odd pixel left over goes after the run: 563 centred in 1000 starts at 218 and leaves 219
    // behind it. Callers clamp `inner` to `outer`, so the run stays inside.
    const std::int64_t from = start + (outer - inner) / 2;
    return {from, from + inner};
}

ScreenRect rectOf(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    return ScreenRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                      static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

std::int64_t floorMod(std::int64_t value, std::int64_t period) {
    // In C++ the remainder takes the sign of the value: -100 % 1920 is -100, which becomes 1820.
    // The period must be above zero.
    const std::int64_t rest = value % period;
    return rest < 0 ? rest + period : rest;
}

}  // namespace

bool takesPictureBefore(const ScreenRect& a, const ScreenRect& b) {
    const bool aPrimary = a.left == 0 && a.top == 0;
    const bool bPrimary = b.left == 0 && b.top == 0;
    if (aPrimary != bPrimary) return aPrimary;
    return std::pair(a.left, a.top) < std::pair(b.left, b.top);
}

std::vector<ScreenRect> pictureOrder(std::vector<ScreenRect> monitors) {
    // The sort is stable, so monitors with the same top-left corner, such as mirrored ones, keep
    // the order they came in.
    std::stable_sort(monitors.begin(), monitors.end(), takesPictureBefore);
    return monitors;
}

ScreenRect boundingRect(const std::vector<ScreenRect>& monitors) {
    if (monitors.empty()) return {};
    // Starting from a real monitor, not from zeros, keeps the point 0,0 from being drawn into
    // bounds that do not reach it.
    ScreenRect bounds = monitors.front();
    for (const ScreenRect& m : monitors) {
        bounds.left = std::min(bounds.left, m.left);
        bounds.top = std::min(bounds.top, m.top);
        bounds.right = std::max(bounds.right, m.right);
        bounds.bottom = std::max(bounds.bottom, m.bottom);
    }
    return bounds;
}

FitMode fitModeFromText(std::string_view text) {
    // The match is exact, case included: "Fit" gives fill.
    if (text == "fit") return FitMode::fit;
    if (text == "stretch") return FitMode::stretch;
    return FitMode::fill;
}

std::string_view fitModeText(FitMode mode) {
    switch (mode) {
        case FitMode::fit: return "fit";
        case FitMode::stretch: return "stretch";
        case FitMode::fill: break;
    }
    return "fill";
}

std::optional<PicturePlacement> placePicture(std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                                             const ScreenRect& monitor, FitMode mode) {
    const std::int64_t pw = pictureWidth;
    const std::int64_t ph = pictureHeight;
    const std::int64_t mw = monitor.width();
    const std::int64_t mh = monitor.height();
    // Past this check every side is at least 1, so the divisions in `scaled` have a divisor and
    // the clamps a valid range.
    if (pw <= 0 || ph <= 0 || mw <= 0 || mh <= 0) return std::nullopt;
    const ScreenRect whole = rectOf(0, 0, pw, ph);
    // Whether the monitor is wider than the picture, for the same height.
    const bool monitorWider = mw * ph >= mh * pw;
    switch (mode) {
        case FitMode::stretch:
            return PicturePlacement{monitor, whole};
        case FitMode::fit: {
            if (monitorWider) {
                // A 1000x1000 picture on a 1920x1080 monitor at 0,0 becomes 1080 wide and shows
                // from column 420 to 1500. The clamp keeps a very thin picture at least one pixel
                // wide where rounding would give 0.
                const auto [left, right] = centred(monitor.left, mw, std::clamp<std::int64_t>(scaled(pw, mh, ph), 1, mw));
                return PicturePlacement{rectOf(left, monitor.top, right, monitor.bottom), whole};
            }
            const auto [top, bottom] = centred(monitor.top, mh, std::clamp<std::int64_t>(scaled(ph, mw, pw), 1, mh));
            return PicturePlacement{rectOf(monitor.left, top, monitor.right, bottom), whole};
        }
        case FitMode::fill: break;
    }
    // Fill covers the whole monitor and cuts the picture instead, so the scaling runs the other
    // way, into picture pixels: 1000x1000 on 1920x1080 keeps 1000 * 1080 / 1920 = 562.5, rounded
    // to 563 rows, from 218 to 781.
    if (monitorWider) {
        const auto [top, bottom] = centred(0, ph, std::clamp<std::int64_t>(scaled(pw, mh, mw), 1, ph));
        return PicturePlacement{monitor, rectOf(0, top, pw, bottom)};
    }
    const auto [left, right] = centred(0, pw, std::clamp<std::int64_t>(scaled(ph, mw, mh), 1, pw));
    return PicturePlacement{monitor, rectOf(left, 0, right, ph)};
}

std::int64_t samplePosition(std::int64_t at, std::int64_t shownLength, std::int64_t from, std::int64_t length) {
    // Counting in half pixels finds the centre without fractions. Two picture pixels over four
    // screen pixels give 0, 0, 1, 1; four over two give 1 and 3. For `at` below `shownLength` the
    // result stays below from + length.
    return from + (2 * at + 1) * length / (2 * shownLength);
}

std::uint32_t tileFromScreen(std::int64_t screen, std::uint32_t period) {
    return static_cast<std::uint32_t>(floorMod(screen, period));
}

std::int64_t screenFromTile(std::uint32_t tile, std::int64_t start, std::uint32_t period) {
    // Undoes tileFromScreen: with start -1920 and period 3840, screen column -1 is tile column
    // 3839, and 3839 leads back to -1920 + 1919 = -1.
    return start + floorMod(std::int64_t{tile} - start, period);
}

}  // namespace core
