/*
 * Checks the arithmetic that lays pictures over several monitors: where a picture goes and which
 * part of it shows, which picture pixel a screen pixel takes, and how screen positions map to a
 * tile that starts at the primary monitor's corner. Screen coordinates may be negative, for
 * monitors left of or above the primary, while tile positions never are. The order of monitors,
 * the rectangle around them and the words for the fit modes are checked as well.
 */
#include "core/wallpaper_geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::FitMode;
using core::PicturePlacement;
using core::ScreenRect;

// The shown rectangle is in screen coordinates, the crop in the picture's own pixels. Right and
// bottom lie one past the last pixel.
struct PlacementCase {
    const char* name;
    std::uint32_t pictureWidth;
    std::uint32_t pictureHeight;
    ScreenRect monitor;
    FitMode mode;
    ScreenRect shown;
    ScreenRect crop;
};

TEST(PicturePlacement, FillCutsAboutTheCentreFitBarsStretchTakesTheWhole) {
    // Sizes and offsets round down. Filling 800 x 600 from 400 x 100 leaves a crop 100 * 800 / 600
    // = 133 wide, starting at (400 - 133) / 2 = 133. Fitting the same picture gives a height of
    // 100 * 800 / 400 = 200, starting at (600 - 200) / 2 = 200. The fitted sliver would be 0.08
    // rows high and is held at one.
    const PlacementCase cases[] = {
        {"fill, same aspect", 400, 300, {0, 0, 800, 600}, FitMode::fill, {0, 0, 800, 600}, {0, 0, 400, 300}},
        {"fill, wide picture loses its sides", 400, 100, {0, 0, 800, 600}, FitMode::fill, {0, 0, 800, 600},
         {133, 0, 266, 100}},
        {"fill, tall picture loses top and bottom", 100, 400, {1024, 0, 1824, 600}, FitMode::fill,
         {1024, 0, 1824, 600}, {0, 162, 100, 237}},
        {"fit, wide picture left of the primary: bars above and below", 400, 100, {-800, 0, 0, 600}, FitMode::fit,
         {-800, 200, 0, 400}, {0, 0, 400, 100}},
        {"fit, tall picture: bars left and right", 100, 400, {0, -600, 800, 0}, FitMode::fit, {325, -600, 475, 0},
         {0, 0, 100, 400}},
        {"fit, a sliver keeps one row", 10000, 1, {0, 0, 800, 600}, FitMode::fit, {0, 299, 800, 300},
         {0, 0, 10000, 1}},
        {"fill, a sliver keeps one column", 10000, 1, {0, 0, 800, 600}, FitMode::fill, {0, 0, 800, 600},
         {4999, 0, 5000, 1}},
        {"stretch", 100, 400, {1024, 0, 1824, 600}, FitMode::stretch, {1024, 0, 1824, 600}, {0, 0, 100, 400}},
    };
    for (const PlacementCase& c : cases) {
        const auto placement = core::placePicture(c.pictureWidth, c.pictureHeight, c.monitor, c.mode);
        // Stops the test when there is no placement, as the next lines dereference it.
        ASSERT_TRUE(placement) << c.name;
        EXPECT_EQ(placement->shown, c.shown) << c.name;
        EXPECT_EQ(placement->crop, c.crop) << c.name;
    }
}

TEST(PicturePlacement, NothingToShowWithoutPixelsOrArea) {
    EXPECT_FALSE(core::placePicture(0, 10, {0, 0, 800, 600}, FitMode::fill));
    EXPECT_FALSE(core::placePicture(10, 0, {0, 0, 800, 600}, FitMode::fit));
    EXPECT_FALSE(core::placePicture(10, 10, {0, 0, 0, 600}, FitMode::stretch));
    // No width and a height of -1: a rectangle turned inside out counts as having no area.
    EXPECT_FALSE(core::placePicture(10, 10, {5, 5, 5, 4}, FitMode::fill));
}

TEST(SamplePosition, EachScreenPixelTakesThePicturePixelUnderItsCentre) {
    // The arguments are the pixel, the shown length, the crop's start and its length. The centre
    // of pixel 0 is at 0.5, which scales to 0.5 * 4 / 2 = 1, and 10 is added.
    EXPECT_EQ(core::samplePosition(0, 2, 10, 4), 11);  // halved: the second of each pair
    EXPECT_EQ(core::samplePosition(1, 2, 10, 4), 13);
    // Enlarged from 2 to 4, the centres fall at 0.25, 0.75, 1.25 and 1.75, so each picture pixel
    // is used twice.
    const int doubled[] = {0, 0, 1, 1};
    for (int at = 0; at < 4; ++at) EXPECT_EQ(core::samplePosition(at, 4, 0, 2), doubled[at]) << at;
    // Whatever the scale, every sample lies inside the part of the picture drawn.
    for (std::int64_t shown = 1; shown < 40; ++shown)
        for (std::int64_t length = 1; length < 40; ++length) {
            // Trying the two ends is enough, because the centres between them scale to positions
            // in between.
            EXPECT_GE(core::samplePosition(0, shown, 7, length), 7);
            EXPECT_LT(core::samplePosition(shown - 1, shown, 7, length), 7 + length);
        }
}

TEST(TileWrap, ScreenPixelsLeftOfOrAboveTheOriginWrapToTheTilesEnd) {
    // Primary 1024 wide at 0, a monitor 800 wide at -800: the virtual screen spans -800..1024.
    EXPECT_EQ(core::tileFromScreen(0, 1824), 0u);
    EXPECT_EQ(core::tileFromScreen(1023, 1824), 1023u);
    // A negative position has the whole span added: -800 + 1824 = 1024, the column just after the
    // primary's last.
    EXPECT_EQ(core::tileFromScreen(-800, 1824), 1024u);
    EXPECT_EQ(core::tileFromScreen(-1, 1824), 1823u);
    // Going back, tile positions from start + span on, here -800 + 1824 = 1024, have the span
    // taken off again.
    EXPECT_EQ(core::screenFromTile(1024, -800, 1824), -800);
    EXPECT_EQ(core::screenFromTile(1823, -800, 1824), -1);
    EXPECT_EQ(core::screenFromTile(0, -800, 1824), 0);
    // With a start of 0 nothing wraps, with -1 only the last tile position does, and with -800 the
    // last 800 do.
    for (const std::int64_t start : {-800, -1, 0}) {
        for (std::uint32_t tile = 0; tile < 1824; ++tile) {
            const std::int64_t screen = core::screenFromTile(tile, start, 1824);
            ASSERT_GE(screen, start);
            ASSERT_LT(screen, start + 1824);
            ASSERT_EQ(core::tileFromScreen(screen, 1824), tile) << "start " << start;
        }
    }
}

TEST(PictureOrder, PrimaryFirstThenLeftToRightThenTopToBottom) {
    // A plain sort by left edge would put both monitors at -800 before the primary. Those two
    // share a left edge, so their tops decide.
    const std::vector<ScreenRect> listed = {
        {1024, 0, 1824, 600}, {-800, 300, 0, 900}, {0, 0, 1024, 768}, {-800, -300, 0, 300}, {0, 768, 1024, 1536}};
    const std::vector<ScreenRect> ordered = {
        {0, 0, 1024, 768}, {-800, -300, 0, 300}, {-800, 300, 0, 900}, {0, 768, 1024, 1536}, {1024, 0, 1824, 600}};
    EXPECT_EQ(core::pictureOrder(listed), ordered);
    // Each side is the outermost of all the monitors: left and top from the one at -800, -300,
    // right from the one ending at 1824, bottom from the one ending at 1536.
    EXPECT_EQ(core::boundingRect(listed), (ScreenRect{-800, -300, 1824, 1536}));
    EXPECT_EQ(core::boundingRect({}), ScreenRect{});
}

TEST(FitModeText, TheThreeWordsAndAnythingElseIsFill) {
    for (const FitMode mode : {FitMode::fill, FitMode::fit, FitMode::stretch})
        EXPECT_EQ(core::fitModeFromText(core::fitModeText(mode)), mode);
    EXPECT_EQ(core::fitModeText(FitMode::fit), "fit");
    EXPECT_EQ(core::fitModeFromText(""), FitMode::fill);
    // Letter case counts, so "Fit" is an unknown word and not the fit mode.
    EXPECT_EQ(core::fitModeFromText("Fit"), FitMode::fill);
    EXPECT_EQ(core::fitModeFromText("tile"), FitMode::fill);
}

}  // namespace
