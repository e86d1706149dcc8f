/*
 * Builds one small file for each of PNG, lossy WebP, lossless WebP and GIF, and pairs it with a
 * size function and the conversion that size must match. One test compares the claimed number with
 * the length of the converted output; the other feeds each size function a cut header and a file
 * of another format. The table is rebuilt for each test, so a new entry in it is covered by both.
 */
#include "core/picture_twin_size.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/gif_to_bmp.h"
#include "core/picture_decoding.h"
#include "core/png_to_bmp.h"
#include "core/webp_to_bmp.h"
#include "support/conversion.h"
#include "support/picture_encoding.h"

namespace {

constexpr core::BmpColour desktop{10, 120, 200};

struct Format {
    std::string name;
    std::vector<std::uint8_t> file;
    std::function<std::uint64_t(core::ByteSource&)> twinSize;
    core_test::Convert convert;
};

std::vector<Format> formats() {
    core_test::PngPicture png{.width = 37, .height = 5, .colourType = 2, .bitDepth = 8};
    // Three bytes a pixel make rows of 37 * 3 = 111 bytes, not a multiple of four, so a claim that
    // leaves out BMP row padding (112) fails.
    png.rows.assign(std::size_t{37} * 5 * 3, 0x40);
    // The 5 x 3 frame lies inside a 21 x 9 screen, so taking one size for the claim and the other
    // for the twin shows up.
    core_test::GifPicture gif{.screenWidth = 21, .screenHeight = 9, .left = 2, .top = 1, .width = 5, .height = 3,
                              .colours = {{0, 0, 0}, {255, 255, 255}}};
    gif.indexes.assign(15, 1);
    return {
        {"PNG", core_test::encodePng(png), core::pngTwinSize,
         [](core::ByteSource& s, const std::function<core::ByteSink&()>& o) { core::convertPngToBmp(s, desktop, o); }},
        {"WebP lossy", core_test::encodeWebp(33, 7, std::vector<std::uint8_t>(33 * 7 * 4, 0xFF), false),
         core::webpTwinSize,
         [](core::ByteSource& s, const std::function<core::ByteSink&()>& o) { core::convertWebpToBmp(s, desktop, o); }},
        {"WebP lossless", core_test::encodeWebp(6, 11, std::vector<std::uint8_t>(6 * 11 * 4, 0x80), true),
         core::webpTwinSize,
         [](core::ByteSource& s, const std::function<core::ByteSink&()>& o) { core::convertWebpToBmp(s, desktop, o); }},
        {"GIF", core_test::encodeGif(gif), core::gifTwinSize,
         [](core::ByteSource& s, const std::function<core::ByteSink&()>& o) { core::convertGifToBmp(s, desktop, o); }},
    };
}

// The room the scan claims is the size of the twin the conversion then writes, read a byte
// at a time as a slow share hands it out.
TEST(PictureTwinSize, IsTheSizeOfTheTwinTheConversionWrites) {
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        core_test::MemorySource source(format.file, 1);
        const std::uint64_t claimed = format.twinSize(source);
        EXPECT_EQ(claimed, core_test::convertInMemory(format.convert, format.file).size());
    }
}

// A header cut short, or of another format, claims nothing: it is refused as its decoder
// would refuse it.
TEST(PictureTwinSize, HeaderCutShortOrOfAnotherFormatIsRefused) {
    const std::vector<Format> all = formats();
    for (const Format& format : all) {
        SCOPED_TRACE(format.name);
        // Nine bytes pass the 8-byte PNG signature, but end inside the GIF screen height and
        // inside the "WEBP" mark.
        const std::vector<std::uint8_t> cut(format.file.begin(), format.file.begin() + 9);
        core_test::MemorySource cutSource(cut);
        EXPECT_THROW(format.twinSize(cutSource), core::PictureError);
        // The offset 3 modulo 4 picks the entry before: PNG gets the GIF file, GIF the lossless
        // WebP. The subtraction needs `format` to refer into `all`, not to a copy.
        const Format& other = all[(&format - all.data() + 3) % all.size()];
        // Both WebP entries use the same size function, so lossless given lossy is no foreign
        // file.
        if (other.name.substr(0, 4) == format.name.substr(0, 4)) continue;
        core_test::MemorySource otherSource(other.file);
        EXPECT_THROW(format.twinSize(otherSource), core::PictureError);
    }
}

}  // namespace
