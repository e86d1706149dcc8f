#include "core/png_to_bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <spng.h>

#include "support/bmp_reader.h"
#include "support/conversion.h"
#include "support/picture_encoding.h"
#include "support/picture_pixels.h"

namespace {

using core_test::PngPicture;
using core_test::RgbaPicture;

constexpr core::BmpColour desktop{10, 120, 200};

const core_test::Convert toBmp = [](core::ByteSource& source, const std::function<core::ByteSink&()>& openSink) {
    core::convertPngToBmp(source, desktop, openSink);
};

// The picture in each PNG layout an encoder writes.
PngPicture rgb8(const RgbaPicture& p) {
    PngPicture png{p.width, p.height, SPNG_COLOR_TYPE_TRUECOLOR, 8};
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) png.rows.insert(png.rows.end(), &p.rgba[i], &p.rgba[i + 3]);
    return png;
}

PngPicture rgba8(const RgbaPicture& p, bool interlaced = false) {
    PngPicture png{p.width, p.height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, interlaced, p.rgba};
    return png;
}

// 16-bit samples whose high byte is the 8-bit one and whose low byte differs from it.
PngPicture rgba16(const RgbaPicture& p) {
    PngPicture png{p.width, p.height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16};
    for (const std::uint8_t sample : p.rgba) {
        const std::uint16_t wide = static_cast<std::uint16_t>(sample << 8 | (255 - sample));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&wide);
        png.rows.insert(png.rows.end(), bytes, bytes + 2);
    }
    return png;
}

PngPicture grey8(const RgbaPicture& p) {
    PngPicture png{p.width, p.height, SPNG_COLOR_TYPE_GRAYSCALE, 8};
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) png.rows.push_back(p.rgba[i]);
    return png;
}

// A 4-bit palette, with a tRNS chunk when some colour is not opaque.
PngPicture palette4(const RgbaPicture& p) {
    PngPicture png{p.width, p.height, SPNG_COLOR_TYPE_INDEXED, 4};
    std::map<std::uint32_t, std::uint8_t> indexOf;
    std::vector<std::uint8_t> indexes;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const std::uint32_t key = p.rgba[i] << 24 | p.rgba[i + 1] << 16 | p.rgba[i + 2] << 8 | p.rgba[i + 3];
        const auto [at, added] = indexOf.emplace(key, static_cast<std::uint8_t>(indexOf.size()));
        if (added) {
            png.palette.push_back({p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
            png.paletteAlpha.push_back(p.rgba[i + 3]);
        }
        indexes.push_back(at->second);
    }
    if (std::all_of(png.paletteAlpha.begin(), png.paletteAlpha.end(), [](std::uint8_t a) { return a == 255; }))
        png.paletteAlpha.clear();
    const std::uint32_t rowBytes = (p.width + 1) / 2;
    png.rows.assign(std::size_t{rowBytes} * p.height, 0);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            png.rows[y * rowBytes + x / 2] |= static_cast<std::uint8_t>(indexes[y * p.width + x] << (x % 2 ? 0 : 4));
    return png;
}

// Every colour type and depth comes out as 24-bit pixels, transparency drawn over the
// background, and an interlaced PNG as the same picture.
TEST(PngToBmp, EveryLayoutShowsThePictureOverTheBackground) {
    struct Case {
        const char* name;
        RgbaPicture picture;
        PngPicture (*encode)(const RgbaPicture&);
    } cases[] = {
        {"RGB, 8 bits", core_test::patternPicture(7, 5, false), rgb8},
        {"RGBA, 8 bits", core_test::patternPicture(7, 5, true), [](const RgbaPicture& p) { return rgba8(p); }},
        {"RGBA, 16 bits", core_test::patternPicture(7, 5, true), rgba16},
        {"grey, 8 bits", core_test::patternPicture(6, 4, false, true), grey8},
        {"palette of 4 bits, opaque", core_test::patternPicture(5, 3, false), palette4},
        {"palette of 4 bits with tRNS", core_test::patternPicture(5, 3, true), palette4},
        {"RGBA, interlaced", core_test::patternPicture(19, 17, true), [](const RgbaPicture& p) { return rgba8(p, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> png = core_test::encodePng(c.encode(c.picture));
        const core_test::BmpFile bmp = core_test::readBmp(core_test::convertInMemory(toBmp, png, 7));
        EXPECT_TRUE(core_test::showsOver(bmp, c.picture, desktop));
    }
}

// An opaque picture of noise, which the encoder cannot make much smaller.
RgbaPicture noisePicture(std::uint32_t side) {
    RgbaPicture picture{side, side, {}};
    std::uint32_t state = 1;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            state = state * 1103515245 + 12345;
            picture.rgba.push_back(static_cast<std::uint8_t>(state >> 24));
        }
        picture.rgba.push_back(255);
    }
    return picture;
}

// A file cut among its pixels is written as far as it decodes, the rest in the background
// colour; cut in its header, it is refused before the sink is opened.
TEST(PngToBmp, ACutFileIsWrittenAsFarAsItGoesOrRefusedInItsHeader) {
    const RgbaPicture picture = noisePicture(128);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const std::vector<std::uint8_t> whole = core_test::encodePng(interlaced ? rgba8(picture, true) : rgb8(picture));
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
        const core_test::BmpFile bmp = core_test::readBmp(core_test::convertInMemory(toBmp, cut));
        ASSERT_EQ(bmp.height, 128);
        for (std::uint32_t x = 0; x < 128; ++x) {
            const core::BmpColour bottom = core_test::bmpPixel(bmp, x, 127);
            EXPECT_EQ(std::vector<int>({bottom.red, bottom.green, bottom.blue}),
                      std::vector<int>({desktop.red, desktop.green, desktop.blue}));
        }
        if (!interlaced) {
            const std::uint8_t* first = picture.at(0, 0);
            const core::BmpColour top = core_test::bmpPixel(bmp, 0, 0);
            EXPECT_EQ(std::vector<int>({top.red, top.green, top.blue}), std::vector<int>({first[0], first[1], first[2]}));
        }
        const std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 20);
        core_test::MemorySource source(header);
        const core_test::FailedConversion failed = core_test::attemptConversion(toBmp, source);
        EXPECT_TRUE(failed.errorAs<core::PictureError>());
        EXPECT_FALSE(failed.sinkOpened);
    }
}

// A read that fails is not an end: it raises, whether among the header or the pixels.
TEST(PngToBmp, AFailedReadRaisesAnIoError) {
    const std::vector<std::uint8_t> whole = core_test::encodePng(rgb8(noisePicture(128)));
    for (const std::size_t size : {std::size_t{20}, whole.size() / 2}) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        core_test::MemorySource source(part, SIZE_MAX, core_test::AfterTheBytes::ReadsFail);
        const auto error = core_test::attemptConversion(toBmp, source).errorAs<core::PictureError>();
        ASSERT_TRUE(error) << size;
        EXPECT_EQ(error->code, SPNG_IO_ERROR);
    }
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The PNG with the size in its header replaced (and the header's CRC made right).
std::vector<std::uint8_t> claimingSize(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = crc32(&png[12], 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

// An interlaced PNG is decoded whole: one whose header claims more than the limit allows
// (20000 x 20000 x 4 bytes) is refused before anything is allocated or opened, and one
// whose BMP would pass 4 GiB is refused as too large.
TEST(PngToBmp, AHeaderClaimingTooManyPixelsIsRefusedBeforeAllocating) {
    const std::vector<std::uint8_t> small = core_test::encodePng(rgba8(core_test::patternPicture(4, 4, true), true));
    const std::vector<std::uint8_t> interlaced = claimingSize(small, 20000, 20000);
    core_test::MemorySource source(interlaced);
    const core_test::FailedConversion refused = core_test::attemptConversion(toBmp, source);
    const auto error = refused.errorAs<core::PictureError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SPNG_EMEM);
    EXPECT_FALSE(refused.sinkOpened);

    const std::vector<std::uint8_t> flat = core_test::encodePng(rgb8(core_test::patternPicture(4, 4, false)));
    const std::vector<std::uint8_t> huge = claimingSize(flat, 40000, 40000);
    core_test::MemorySource hugeSource(huge);
    const core_test::FailedConversion tooLarge = core_test::attemptConversion(toBmp, hugeSource);
    EXPECT_TRUE(tooLarge.errorAs<core::BmpTooLargeError>());
    EXPECT_FALSE(tooLarge.sinkOpened);
}

}  // namespace
