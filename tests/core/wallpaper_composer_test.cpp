#include "core/wallpaper_composer.h"

#include "bmp_fixtures.h"
#include "support/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using core::BmpColour;
using core::FitMode;
using core::MonitorPicture;
using core::ScreenRect;

constexpr BmpColour kDesktop{0x3A, 0x6E, 0xA5};

// A picture whose pixel at (x, y) is blue = x, green = y, red = its mark, so that a pixel
// of the composed picture tells which picture and which of its pixels it came from.
class MarkedPicture final : public core::PictureRows {
public:
    MarkedPicture(std::uint32_t width, std::uint32_t height, std::uint8_t mark)
        : width_(width), height_(height), mark_(mark) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    void readRow(std::uint32_t rowFromTop, std::span<std::uint8_t> bgr) override {
        EXPECT_LT(rowFromTop, height_);
        ++reads;
        for (std::uint32_t x = 0; x < width_; ++x) {
            bgr[x * 3] = static_cast<std::uint8_t>(x);
            bgr[x * 3 + 1] = static_cast<std::uint8_t>(rowFromTop);
            bgr[x * 3 + 2] = mark_;
        }
    }
    int reads = 0;

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint8_t mark_;
};

struct Pixel {
    int blue, green, red;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(b " << p.blue << ", g " << p.green << ", r " << p.red << ")";
}

const Pixel kBackground{kDesktop.blue, kDesktop.green, kDesktop.red};

// The composed picture, row by row from the top, as the tile holds it.
std::vector<std::vector<Pixel>> compose(core::WallpaperComposer& composer) {
    std::vector<std::vector<Pixel>> rows;
    std::vector<std::uint8_t> row(composer.width() * 3);
    for (std::uint32_t y = 0; y < composer.height(); ++y) {
        composer.composeRow(y, row);
        std::vector<Pixel>& out = rows.emplace_back();
        for (std::uint32_t x = 0; x < composer.width(); ++x) out.push_back({row[x * 3], row[x * 3 + 1], row[x * 3 + 2]});
    }
    return rows;
}

// Which picture each tile pixel shows, by its mark (0 for the desktop colour), as text
// rows: the shape of the composition at a glance.
std::vector<std::string> marks(const std::vector<std::vector<Pixel>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string& line = out.emplace_back();
        for (const Pixel& p : row) line += p == kBackground ? '.' : static_cast<char>('0' + p.red);
    }
    return out;
}

TEST(WallpaperComposer, SideBySideEachMonitorHoldsItsOwnPictureAndTheRestIsDesktop) {
    MarkedPicture primary(8, 6, 1);
    MarkedPicture second(4, 3, 2);
    core::WallpaperComposer composer({0, 0, 12, 6}, {{{0, 0, 8, 6}, &primary}, {{8, 0, 12, 3}, &second}},
                                     FitMode::fill, kDesktop);
    const auto rows = compose(composer);
    EXPECT_EQ(marks(rows), (std::vector<std::string>{"111111112222", "111111112222", "111111112222",
                                                    "11111111....", "11111111....", "11111111...."}));
    // Same sizes: pixel for pixel.
    EXPECT_EQ(rows[5][7], (Pixel{7, 5, 1}));
    EXPECT_EQ(rows[2][8], (Pixel{0, 2, 2}));
    EXPECT_EQ(rows[1][11], (Pixel{3, 1, 2}));
}

TEST(WallpaperComposer, MonitorsLeftOfAndAboveThePrimaryWrapToTheTilesEnd) {
    MarkedPicture primary(4, 4, 1);
    MarkedPicture left(2, 2, 2);
    MarkedPicture above(4, 2, 3);
    // The left monitor spans x -2..0 and y 1..3; the upper one x 0..4 and y -2..0.
    core::WallpaperComposer composer(
        {-2, -2, 4, 4}, {{{0, 0, 4, 4}, &primary}, {{-2, 1, 0, 3}, &left}, {{0, -2, 4, 0}, &above}}, FitMode::fill,
        kDesktop);
    const auto rows = compose(composer);
    // The tile starts at the primary's corner: its columns 4..5 are screen x -2..-1, its
    // rows 4..5 screen y -2..-1.
    EXPECT_EQ(marks(rows), (std::vector<std::string>{"1111..", "111122", "111122", "1111..", "3333..", "3333.."}));
    EXPECT_EQ(rows[1][4], (Pixel{0, 0, 2})) << "the left monitor's top-left corner";
    EXPECT_EQ(rows[5][3], (Pixel{3, 1, 3})) << "the upper monitor's bottom-right corner";
}

TEST(WallpaperComposer, ScalesByTheFitModeWithBarsOfTheDesktopColour) {
    MarkedPicture wide(8, 4, 1);  // twice as wide as the 4 x 4 monitor it goes on
    struct Expected {
        std::vector<std::string> shape;
        std::vector<int> columns;  // the picture's columns along the monitor's second row
        int secondRow;             // the picture's row on the monitor's second row
    };
    const std::map<FitMode, Expected> expected = {
        // Fill keeps the middle half of the picture's width; fit and stretch all of it.
        {FitMode::fill, {{"1111", "1111", "1111", "1111"}, {2, 3, 4, 5}, 1}},
        {FitMode::fit, {{"....", "1111", "1111", "...."}, {1, 3, 5, 7}, 1}},
        {FitMode::stretch, {{"1111", "1111", "1111", "1111"}, {1, 3, 5, 7}, 1}},
    };
    for (const auto& [mode, want] : expected) {
        core::WallpaperComposer composer({0, 0, 4, 4}, {{{0, 0, 4, 4}, &wide}}, mode, kDesktop);
        const auto rows = compose(composer);
        EXPECT_EQ(marks(rows), want.shape) << core::fitModeText(mode);
        std::vector<int> columns;
        for (const Pixel& p : rows[1]) columns.push_back(p.blue);
        EXPECT_EQ(columns, want.columns) << core::fitModeText(mode);
        EXPECT_EQ(rows[1][0].green, want.secondRow) << core::fitModeText(mode);
    }
}

TEST(WallpaperComposer, OverlappingMonitorsShowTheFirstListedAndAMonitorWithoutPictureTheDesktop) {
    MarkedPicture primary(4, 2, 1);
    MarkedPicture mirror(4, 2, 2);
    core::WallpaperComposer mirrored({0, 0, 4, 2}, {{{0, 0, 4, 2}, &primary}, {{0, 0, 4, 2}, &mirror}}, FitMode::fill,
                                     kDesktop);
    EXPECT_EQ(marks(compose(mirrored)), (std::vector<std::string>{"1111", "1111"}));
    core::WallpaperComposer bare({0, 0, 6, 2}, {{{0, 0, 4, 2}, &primary}, {{4, 0, 6, 2}, nullptr}}, FitMode::fill,
                                 kDesktop);
    EXPECT_EQ(marks(compose(bare)), (std::vector<std::string>{"1111..", "1111.."}));
}

TEST(WallpaperComposer, AnEnlargedPictureRowIsReadOnceForTheScreenRowsItCovers) {
    MarkedPicture small(2, 3, 1);
    core::WallpaperComposer composer({0, 0, 60, 90}, {{{0, 0, 60, 90}, &small}}, FitMode::stretch, kDesktop);
    compose(composer);
    EXPECT_EQ(small.reads, 3);
}

// Keeps the bytes written at their offsets, and the largest write of rows.
struct RecordingSink final : core::ByteSink {
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override {
        if (bytes.size() < offset + len) bytes.resize(offset + len);
        std::copy(data, data + len, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        if (offset >= core::bmpHeadersSize) largestRowsWrite = std::max(largestRowsWrite, len);
    }
    std::vector<std::uint8_t> bytes;
    std::size_t largestRowsWrite = 0;
};

TEST(ComposedBmp, BandsOfAnyHeightWriteTheSameFileAndNoBandIsLargerThanAsked) {
    MarkedPicture primary(7, 5, 1);
    MarkedPicture left(3, 3, 2);
    const std::vector<MonitorPicture> monitors{{{0, 0, 7, 5}, &primary}, {{-3, 2, 0, 5}, &left}};
    const ScreenRect screen{-3, 0, 7, 5};
    // 10 pixels a row: a stride of 32 bytes, two padding bytes included.
    std::vector<std::uint8_t> first;
    for (const std::size_t bandBytes : {0, 32, 64, 100, 1 << 20}) {
        core::WallpaperComposer composer(screen, monitors, FitMode::fill, kDesktop);
        RecordingSink sink;
        core::writeComposedBmp(composer, sink, bandBytes);
        EXPECT_LE(sink.largestRowsWrite, std::max<std::size_t>(bandBytes, 32)) << bandBytes;
        if (first.empty()) first = sink.bytes;
        EXPECT_EQ(sink.bytes, first) << "bands of " << bandBytes << " bytes";
    }
    const core_test::BmpFile bmp = core_test::readBmp(first);
    ASSERT_EQ(bmp.width, 10);
    ASSERT_EQ(bmp.height, 5);
    EXPECT_EQ(bmp.bitsPerPixel, 24);
    EXPECT_EQ(bmp.fileSize, first.size());
    // Top row: the primary, then the desktop colour where the left monitor has no row yet.
    const auto top = bmp.row(0);
    EXPECT_EQ(top[0 * 3 + 2], 1);
    EXPECT_EQ(top[7 * 3], kDesktop.blue);
    EXPECT_EQ(top[7 * 3 + 2], kDesktop.red);
    // Bottom row: the left monitor's picture at tile columns 7..9, its own columns 0..2.
    const auto bottom = bmp.row(4);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(bottom[(7 + x) * 3], x);
        EXPECT_EQ(bottom[(7 + x) * 3 + 1], 2);
        EXPECT_EQ(bottom[(7 + x) * 3 + 2], 2);
    }
    EXPECT_EQ(bottom[30], 0);
    EXPECT_EQ(bottom[31], 0) << "row padding";
}

struct DibCase {
    const char* name;
    core_test::BmpRecipe recipe;
    // The pixel at column 1 of the top row.
    Pixel expected;
};

core_test::BmpRecipe withPixels(core_test::BmpRecipe recipe, std::vector<std::uint8_t> pixels) {
    recipe.pixels = std::move(pixels);
    return recipe;
}

TEST(DibRows, EveryUncompressedDepthReadsToBlueGreenRed) {
    core_test::BmpRecipe bottomUp24 = core_test::uncompressedBmp(40, 24, 2, 2);
    core_test::BmpRecipe topDown24 = core_test::uncompressedBmp(40, 24, 2, -2);
    core_test::BmpRecipe indexed8 = core_test::uncompressedBmp(40, 8, 2, 2);
    core_test::BmpRecipe indexed4 = core_test::uncompressedBmp(40, 4, 2, 2);
    core_test::BmpRecipe indexed1 = core_test::uncompressedBmp(40, 1, 2, 2);
    core_test::BmpRecipe rgb555 = core_test::uncompressedBmp(40, 16, 2, 1);
    core_test::BmpRecipe rgb565 = core_test::uncompressedBmp(40, 16, 2, 1);
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    core_test::BmpRecipe rgb32 = core_test::uncompressedBmp(40, 32, 2, 1);
    core_test::BmpRecipe shortTable = core_test::uncompressedBmp(40, 8, 2, 1);
    shortTable.palette.resize(2);
    shortTable.coloursUsed = 2;
    const DibCase cases[] = {
        // Rows of 8 bytes counting from 1, bottom row first: the top row's second pixel
        // is bytes 12..14.
        {"24 bits bottom-up", bottomUp24, {12, 13, 14}},
        {"24 bits top-down", topDown24, {4, 5, 6}},
        // Index 6 (byte 6 of the top row), colour 0x010203 * 6.
        {"8 bits", indexed8, {18, 12, 6}},
        // Byte 5 of the top row, 0x05: its low nibble is the second pixel.
        {"4 bits", withPixels(indexed4, {0x00, 0, 0, 0, 0x05, 0, 0, 0}), {15, 10, 5}},
        {"1 bit", withPixels(indexed1, {0, 0, 0, 0, 0x40, 0, 0, 0}), {3, 2, 1}},
        // 0x7FFF: white in 5-5-5.
        {"16 bits 5-5-5", withPixels(rgb555, {0, 0, 0xFF, 0x7F}), {255, 255, 255}},
        // 0xF800: full red only in 5-6-5.
        {"16 bits bitfields 5-6-5", withPixels(rgb565, {0, 0, 0x00, 0xF8}), {0, 0, 255}},
        {"32 bits", withPixels(rgb32, {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}), {0x11, 0x22, 0x33}},
        {"an index past the colour table is black", withPixels(shortTable, {0, 7, 0, 0}), {0, 0, 0}},
    };
    for (const DibCase& c : cases) {
        const std::vector<std::uint8_t> file = core_test::buildBmp(c.recipe);
        const core::BmpCheck check = core::checkBmp(file);
        ASSERT_TRUE(check.accepted()) << c.name;
        ASSERT_TRUE(core::dibRowsReadable(check.layout)) << c.name;
        core::DibRows rows(file, check.layout);
        EXPECT_EQ(rows.width(), 2u) << c.name;
        std::vector<std::uint8_t> row(6);
        rows.readRow(0, row);
        EXPECT_EQ((Pixel{row[3], row[4], row[5]}), c.expected) << c.name;
    }
}

TEST(DibRows, RunLengthPicturesAreNotReadByRow) {
    core_test::BmpRecipe rle = core_test::uncompressedBmp(40, 8, 2, 1);
    rle.compression = 1;
    rle.pixels = {2, 5, 0, 1};  // two pixels of colour 5, end of bitmap
    const std::vector<std::uint8_t> file = core_test::buildBmp(rle);
    const core::BmpCheck check = core::checkBmp(file);
    ASSERT_TRUE(check.accepted());
    EXPECT_FALSE(core::dibRowsReadable(check.layout));
}

}  // namespace
