#include "core/webp_to_bmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <webp/decode.h>

#include "support/bmp_reader.h"
#include "support/conversion.h"
#include "support/picture_encoding.h"
#include "support/picture_pixels.h"

namespace {

using core_test::RgbaPicture;

constexpr core::BmpColour desktop{10, 120, 200};

const core_test::Convert toBmp = [](core::ByteSource& source, const std::function<core::ByteSink&()>& openSink) {
    core::convertWebpToBmp(source, desktop, openSink);
};

// What libwebp's own one-call decoder makes of the file, as RGBA.
RgbaPicture libwebpDecoding(const std::vector<std::uint8_t>& webp) {
    int width = 0;
    int height = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
    EXPECT_TRUE(rgba);
    RgbaPicture picture{std::uint32_t(width), std::uint32_t(height), {rgba, rgba + std::size_t(width) * height * 4}};
    WebPFree(rgba);
    return picture;
}

// Lossless files give back the picture exactly; lossy ones what libwebp's own decoder
// gives; alpha is drawn over the background.
TEST(WebpToBmp, LossyAndLosslessShowThePictureOverTheBackground) {
    for (const bool lossless : {true, false})
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(lossless ? "lossless" : "lossy") + (alpha ? ", with alpha" : ", opaque"));
            const RgbaPicture picture = core_test::patternPicture(37, 21, alpha);
            const std::vector<std::uint8_t> webp = core_test::encodeWebp(picture.width, picture.height, picture.rgba, lossless);
            const core_test::BmpFile bmp = core_test::readBmp(core_test::convertInMemory(toBmp, webp, 5));
            EXPECT_TRUE(core_test::showsOver(bmp, lossless ? picture : libwebpDecoding(webp), desktop));
        }
}

// A lossy file cut among its pixels is written as far as it decodes, the rest in the
// background colour; cut in its header, it is refused before the sink is opened.
TEST(WebpToBmp, ACutFileIsWrittenAsFarAsItGoesOrRefusedInItsHeader) {
    const RgbaPicture picture = core_test::patternPicture(64, 64, false);
    const std::vector<std::uint8_t> whole = core_test::encodeWebp(64, 64, picture.rgba, false);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    const core_test::BmpFile bmp = core_test::readBmp(core_test::convertInMemory(toBmp, cut));
    const core_test::BmpFile full = core_test::readBmp(core_test::convertInMemory(toBmp, whole));
    ASSERT_EQ(bmp.height, 64);
    EXPECT_TRUE(std::equal(bmp.row(0).begin(), bmp.row(0).end(), full.row(0).begin())) << "the first row decoded";
    for (std::uint32_t x = 0; x < 64; ++x) {
        const core::BmpColour bottom = core_test::bmpPixel(bmp, x, 63);
        EXPECT_EQ(std::vector<int>({bottom.red, bottom.green, bottom.blue}),
                  std::vector<int>({desktop.red, desktop.green, desktop.blue}));
    }

    const std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 16);
    core_test::MemorySource source(header);
    const core_test::FailedConversion failed = core_test::attemptConversion(toBmp, source);
    EXPECT_TRUE(failed.errorAs<core::PictureError>());
    EXPECT_FALSE(failed.sinkOpened);
}

TEST(WebpToBmp, AFailedReadRaises) {
    const RgbaPicture picture = core_test::patternPicture(64, 64, false);
    const std::vector<std::uint8_t> whole = core_test::encodeWebp(64, 64, picture.rgba, false);
    for (const std::size_t size : {std::size_t{16}, whole.size() / 2}) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        core_test::MemorySource source(part, SIZE_MAX, core_test::AfterTheBytes::ReadsFail);
        const auto error = core_test::attemptConversion(toBmp, source).errorAs<core::PictureError>();
        ASSERT_TRUE(error) << size;
        EXPECT_EQ(error->code, VP8_STATUS_NOT_ENOUGH_DATA);
    }
}

// A lossless file whose header claims 16384 x 16384 pixels (1 GiB of output, as much again
// inside libwebp) is refused before anything is allocated or opened.
TEST(WebpToBmp, AHeaderClaimingTooManyPixelsIsRefusedBeforeAllocating) {
    const RgbaPicture picture = core_test::patternPicture(2, 2, false);
    std::vector<std::uint8_t> webp = core_test::encodeWebp(2, 2, picture.rgba, true);
    ASSERT_EQ(webp[20], 0x2f) << "a simple lossless file: its VP8L header at byte 20";
    // 14 bits of width - 1, 14 of height - 1, then the alpha and version bits, kept.
    std::uint32_t fields = webp[21] | webp[22] << 8 | webp[23] << 16 | std::uint32_t(webp[24]) << 24;
    fields = (fields & 0xF0000000u) | 16383u | 16383u << 14;
    for (int i = 0; i < 4; ++i) webp[21 + i] = static_cast<std::uint8_t>(fields >> (8 * i));
    core_test::MemorySource source(webp);
    const core_test::FailedConversion refused = core_test::attemptConversion(toBmp, source);
    const auto error = refused.errorAs<core::PictureError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, VP8_STATUS_OUT_OF_MEMORY);
    EXPECT_FALSE(refused.sinkOpened);
}

}  // namespace
