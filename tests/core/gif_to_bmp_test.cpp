#include "core/gif_to_bmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gif_lib.h>

#include "support/bmp_reader.h"
#include "support/conversion.h"
#include "support/picture_encoding.h"
#include "support/picture_pixels.h"

namespace {

using core_test::GifPicture;

constexpr core::BmpColour desktop{10, 120, 200};
const std::vector<core::BmpColour> colours = {{200, 30, 40}, {0, 0, 0}, {250, 250, 5}, {33, 66, 99}};

const core_test::Convert toBmp = [](core::ByteSource& source, const std::function<core::ByteSink&()>& openSink) {
    core::convertGifToBmp(source, desktop, openSink);
};

// A 9 x 7 frame at 2,1 on an 12 x 10 canvas, colour 3 transparent, a second frame after.
GifPicture framedPicture(bool interlaced) {
    GifPicture gif{12, 10, 2, 1, 9, 7, interlaced, colours, 3};
    for (int y = 0; y < gif.height; ++y)
        for (int x = 0; x < gif.width; ++x) gif.indexes.push_back(static_cast<std::uint8_t>((x + 2 * y) % 4));
    gif.secondFrame = true;
    return gif;
}

std::vector<int> rgb(core::BmpColour c) {
    return {c.red, c.green, c.blue};
}

// The colour each canvas pixel should show: the frame's colour where the frame has an
// opaque pixel, the background elsewhere.
core::BmpColour expectedAt(const GifPicture& gif, std::uint32_t x, std::uint32_t y, std::uint32_t decodedRows) {
    if (x < gif.left || y < gif.top || x - gif.left >= gif.width || y - gif.top >= decodedRows) return desktop;
    const int index = gif.indexes[(y - gif.top) * gif.width + (x - gif.left)];
    return index == gif.transparentIndex ? desktop : gif.colours[index];
}

// The first frame only, on the whole canvas, its transparent colour and the canvas around
// it in the background colour; interlaced or not.
TEST(GifToBmp, TheFirstFrameShowsOnTheCanvasOverTheBackground) {
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const GifPicture gif = framedPicture(interlaced);
        const core_test::BmpFile bmp = core_test::readBmp(core_test::convertInMemory(toBmp, core_test::encodeGif(gif), 3));
        ASSERT_EQ(bmp.width, 12);
        ASSERT_EQ(bmp.height, 10);
        for (std::uint32_t y = 0; y < 10; ++y)
            for (std::uint32_t x = 0; x < 12; ++x)
                ASSERT_EQ(rgb(core_test::bmpPixel(bmp, x, y)), rgb(expectedAt(gif, x, y, gif.height))) << x << "," << y;
    }
}

// A 200 x 200 frame of noise: its compressed data spans many of the file's blocks.
GifPicture noisePicture() {
    GifPicture gif{200, 200, 0, 0, 200, 200, false, colours, -1};
    std::uint32_t state = 1;
    for (int i = 0; i < 200 * 200; ++i) {
        state = state * 1103515245 + 12345;
        gif.indexes.push_back(static_cast<std::uint8_t>(state >> 29) % 4);
    }
    return gif;
}

// A file cut among the frame's rows keeps the rows that came, the rest in the background
// colour; cut in its header, it is refused before the sink is opened.
TEST(GifToBmp, ACutFileIsWrittenAsFarAsItGoesOrRefusedInItsHeader) {
    const GifPicture gif = noisePicture();
    const std::vector<std::uint8_t> whole = core_test::encodeGif(gif);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
    const core_test::BmpFile bmp = core_test::readBmp(core_test::convertInMemory(toBmp, cut));
    ASSERT_EQ(bmp.height, 200);
    for (std::uint32_t x = 0; x < 200; ++x) {
        ASSERT_EQ(rgb(core_test::bmpPixel(bmp, x, 0)), rgb(expectedAt(gif, x, 0, 200))) << x;
        ASSERT_EQ(rgb(core_test::bmpPixel(bmp, x, 199)), rgb(desktop)) << x;
    }

    const std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 8);
    core_test::MemorySource source(header);
    const core_test::FailedConversion failed = core_test::attemptConversion(toBmp, source);
    EXPECT_TRUE(failed.errorAs<core::PictureError>());
    EXPECT_FALSE(failed.sinkOpened);
}

TEST(GifToBmp, AFailedReadRaises) {
    const std::vector<std::uint8_t> whole = core_test::encodeGif(noisePicture());
    for (const std::size_t size : {std::size_t{8}, whole.size() / 2}) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        core_test::MemorySource source(part, SIZE_MAX, core_test::AfterTheBytes::ReadsFail);
        const auto error = core_test::attemptConversion(toBmp, source).errorAs<core::PictureError>();
        ASSERT_TRUE(error) << size;
        EXPECT_EQ(error->code, D_GIF_ERR_READ_FAILED);
    }
}

// A header and frame claiming 30000 x 20000 pixels (600 MB of colour indexes) are refused
// before anything is allocated or opened; a file with no frame or no colour table too.
TEST(GifToBmp, HeadersThatCannotBeConvertedAreRefusedBeforeTheSink) {
    using namespace std::string_literals;
    const std::string screen = "GIF89a\x30\x75\x20\x4e\x80\x00\x00" "\x00\x00\x00\xff\xff\xff"s;
    const std::string frame = ",\x00\x00\x00\x00\x30\x75\x20\x4e\x00\x02\x02\x44\x01\x00;"s;
    const std::string noTable = "GIF89a\x02\x00\x02\x00\x00\x00\x00" ",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x44\x01\x00;"s;
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"too many pixels", screen + frame, D_GIF_ERR_NOT_ENOUGH_MEM},
        {"no frame", screen + ";", D_GIF_ERR_NO_IMAG_DSCR},
        {"no colour table", noTable, D_GIF_ERR_NO_COLOR_MAP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        core_test::MemorySource source(bytes);
        const core_test::FailedConversion refused = core_test::attemptConversion(toBmp, source);
        const auto error = refused.errorAs<core::PictureError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_FALSE(refused.sinkOpened);
    }
}

}  // namespace
