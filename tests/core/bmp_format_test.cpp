/*
 * Checks how core plans and writes uncompressed BMP files at 8 and 24 bits per pixel. planBmp
 * turns the sides, depth and palette size into a layout with stride, pixel offset and file size,
 * or throws when the format's fields cannot hold them. encodeBmpHeaders then writes that layout
 * and the palette as bytes. The tests follow the same path: layout arithmetic first, then exact
 * header bytes, then the limits.
 */
#include "core/bmp_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StrideCase {
    std::uint32_t width;
    std::uint16_t bitsPerPixel;
    std::uint32_t stride;
};

// A row is its pixel bits rounded up to 4 bytes: 17 pixels at 24 bits are 51 bytes, stored as 52.
TEST(BmpLayout, RowsArePaddedToWholeFourByteWords) {
    const StrideCase cases[] = {{1, 24, 4},  {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16}, {17, 24, 52},
                                {1, 8, 4},   {3, 8, 4},  {4, 8, 4},   {5, 8, 8},   {236, 8, 236}};
    for (const StrideCase& c : cases) {
        // The 8-bit cases carry two palette entries, so the file size check also covers a pixel
        // offset moved by a colour table.
        const core::BmpLayout layout = core::planBmp(c.width, 3, c.bitsPerPixel, c.bitsPerPixel == 8 ? 2 : 0);
        EXPECT_EQ(layout.stride, c.stride) << c.width << " pixels at " << c.bitsPerPixel << " bits";
        EXPECT_EQ(layout.fileSize, layout.pixelOffset + 3 * c.stride) << c.width;
    }
}

// Five 24-bit pixels take 15 bytes, padded to 16. The bottom row, 2, comes right after the 54
// header bytes, and row 0 lies two strides further on.
TEST(BmpLayout, RowsFromTheTopAreStoredFromTheBottomUp) {
    const core::BmpLayout layout = core::planBmp(5, 3, 24, 0);
    EXPECT_EQ(layout.rowOffset(2), 54u);
    EXPECT_EQ(layout.rowOffset(1), 54u + 16);
    EXPECT_EQ(layout.rowOffset(0), 54u + 32);
}

TEST(BmpHeaders, EightBitHeadersAndColourTableByteForByte) {
    const core::BmpColour palette[] = {{0x10, 0x20, 0x30}, {0xA1, 0xB2, 0xC3}};
    const core::BmpLayout layout = core::planBmp(5, 3, 8, 2);
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 86, 0, 0, 0,  // file size: 54 + 2 * 4 + 3 rows of 8
        0, 0, 0, 0,             // reserved
        62, 0, 0, 0,            // pixel offset
        40, 0, 0, 0,            // info header size
        5, 0, 0, 0,             // width
        3, 0, 0, 0,             // height, positive: bottom-up
        1, 0,                   // planes
        8, 0,                   // bits per pixel
        0, 0, 0, 0,             // BI_RGB
        24, 0, 0, 0,            // image size
        0, 0, 0, 0, 0, 0, 0, 0,  // pixels per metre: unspecified
        2, 0, 0, 0,             // colours used
        0, 0, 0, 0,             // colours important: all
        0x30, 0x20, 0x10, 0,    // blue, green, red, reserved
        0xC3, 0xB2, 0xA1, 0,
    };
    EXPECT_EQ(core::encodeBmpHeaders(layout, palette), expected);
}

TEST(BmpHeaders, TwentyFourBitFieldsAreLittleEndianWithoutColourTable) {
    // The two bytes of each side differ, so swapped byte order would show.
    const core::BmpLayout layout = core::planBmp(0x1234, 0x0201, 24, 0);
    const std::vector<std::uint8_t> headers = core::encodeBmpHeaders(layout, {});
    const std::uint32_t stride = 0x1234 * 3;  // already a multiple of 4
    // This is 7171794, or 0x6D6ED2, so the three low bytes of the field are all different as well.
    const std::uint32_t fileSize = 54 + stride * 0x0201;
    // Fatal, because the checks below index into the headers.
    ASSERT_EQ(headers.size(), 54u);
    const std::vector<std::uint8_t> fileSizeBytes(headers.begin() + 2, headers.begin() + 6);
    EXPECT_EQ(fileSizeBytes, (std::vector<std::uint8_t>{std::uint8_t(fileSize), std::uint8_t(fileSize >> 8),
                                                         std::uint8_t(fileSize >> 16), std::uint8_t(fileSize >> 24)}));
    EXPECT_EQ(headers[10], 54);
    EXPECT_EQ(headers[18], 0x34);
    EXPECT_EQ(headers[19], 0x12);
    EXPECT_EQ(headers[22], 0x01);
    EXPECT_EQ(headers[23], 0x02);
    EXPECT_EQ(headers[28], 24);
    EXPECT_EQ(headers[46], 0);  // no colour table
}

struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bitsPerPixel;
    std::uint32_t paletteEntries;
    bool fits;
};

// At 65500 pixels a 24-bit row is 196500 bytes. 21857 rows and the 54 header bytes end 66742 bytes
// short of 4 GiB, so one more row no longer fits. The sides have a limit of their own, because the
// header stores them as signed 32-bit numbers.
TEST(BmpLayout, RefusesFilesPast4GiBAndSidesPastInt32Max) {
    const SizeCase cases[] = {
        {65500, 21857, 24, 0, true},  // 4 294 900 554 bytes
        {65500, 21858, 24, 0, false},
        {65500, 65500, 8, 236, true},  // the largest JPEG, on an 8-bit display
        {65000, 65000, 24, 0, false},
        {0x7FFFFFFF, 1, 8, 0, true},
        {0x80000000u, 1, 8, 0, false},  // a 2 GiB file, but the width is negative as int32
        {1, 0x80000000u, 8, 0, false},
    };
    for (const SizeCase& c : cases) {
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
        if (c.fits) {
            EXPECT_NO_THROW(core::planBmp(c.width, c.height, c.bitsPerPixel, c.paletteEntries)) << name;
        } else {
            try {
                core::planBmp(c.width, c.height, c.bitsPerPixel, c.paletteEntries);
                // Reached only if planBmp did not throw; another exception type is not caught here
                // and fails the test as well.
                ADD_FAILURE() << name << " was not refused";
            } catch (const core::BmpTooLargeError& e) {
                // The message has to name the refused sides as "width x height".
                EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
