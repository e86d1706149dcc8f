/*
 * Builds BMP files in memory, compares the verdict and layout of core::checkBmp with what is
 * expected, and checks the DIB header that core::encodeDibInfo makes from an accepted file. A
 * recipe is altered before buildBmp turns it into bytes; damage to the finished file is done by
 * patching or cutting those bytes. Good cases compare the layout, bad cases only the fault. The
 * DibInfo tests go through accepted(), so encodeDibInfo gets a layout that checkBmp made from the
 * same bytes.
 */
#include "core/bmp_validation.h"

#include "bmp_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using core::BmpFault;
using core_test::BmpRecipe;
using core_test::buildBmp;
using core_test::uncompressedBmp;
using Bytes = std::vector<std::uint8_t>;

// Values of the compression field, which lies at file offset 30 when a 40-byte or longer info
// header follows the 14-byte file header.
constexpr std::uint32_t biRle8 = 1, biRle4 = 2, biBitfields = 3, biJpeg = 4, biPng = 5;

// Works on its own copy and returns it, so a recipe or a finished file can be altered inside a
// table initialiser while the original, such as good24, stays as it was for the next case.
template <typename T, typename Change>
T changed(T value, Change change) {
    change(value);
    return value;
}

// The count must not exceed the size, or the unsigned subtraction wraps.
Bytes cutBy(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Meant for sizes below the present one; a larger size would append zero bytes instead of cutting.
Bytes cutTo(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Writes little-endian at a file offset, and all four bytes must already exist. Info header fields
// lie at 14 plus their place in the header: width 18, height 22, depth 28, compression 30. The
// depth has only 16 bits, so a write at 28 also sets the low half of the compression: writing 32
// there gives 32 bits per pixel and clears that half.
Bytes withU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// A 3 x 2 picture whose masks are red, green, blue and, if given, alpha. Callers pass at least
// three, which the mask comparison in the accepting test relies on.
BmpRecipe bitfieldsBmp(std::uint32_t headerSize, std::uint16_t bitsPerPixel, std::vector<std::uint32_t> masks) {
    return changed(uncompressedBmp(headerSize, bitsPerPixel, 3, 2), [&](BmpRecipe& s) {
        s.compression = biBitfields;
        s.masks = std::move(masks);
    });
}

// A 4 x 2 picture compressed as given; the header records the stream's size.
BmpRecipe rleBmp(std::uint16_t bitsPerPixel, Bytes stream) {
    return changed(uncompressedBmp(40, bitsPerPixel, 4, 2), [&](BmpRecipe& s) {
        // The compression follows the depth, so a mismatch such as RLE8 at 4 bits has to be
        // patched into the finished bytes.
        s.compression = bitsPerPixel == 8 ? biRle8 : biRle4;
        s.pixels = std::move(stream);
        // Taken from the recipe's pixels because the stream has been moved from by now. Cases that
        // need a wrong or zero size override it afterwards.
        s.imageSize = static_cast<std::uint32_t>(s.pixels.size());
    });
}

// Lets failures show a word instead of a number. A new fault needs its own case here: the refusal
// test compares these names, and two unlisted faults would both read "?" and count as equal.
// Without a default label, compilers that warn about unhandled enumerators can point at the gap.
std::string faultName(BmpFault fault) {
    switch (fault) {
    case BmpFault::none: return "none";
    case BmpFault::notBmp: return "notBmp";
    case BmpFault::headerSize: return "headerSize";
    case BmpFault::size: return "size";
    case BmpFault::format: return "format";
    case BmpFault::masksPastEnd: return "masksPastEnd";
    case BmpFault::colourTablePastEnd: return "colourTablePastEnd";
    case BmpFault::pixelOffset: return "pixelOffset";
    case BmpFault::pixelsPastEnd: return "pixelsPastEnd";
    case BmpFault::rleStream: return "rleStream";
    }
    return "?";
}

// A recipe and the parts of the layout that cannot be read straight from it. The colour count is 0
// where the pixels hold colours directly, as at 16, 24 and 32 bits.
struct GoodCase {
    const char* name;
    BmpRecipe recipe;
    std::uint32_t colourCount;
    std::uint32_t pixelBytes = 0;  // 0: all the pixel bytes written
};

// Covers the header sizes 12, 40, 52, 56, 108 and 124 with the depths and compressions tried for
// them. Row padding matters at low depths: 33 pixels at 1 bit need 5 bytes and are stored in 8. In
// RLE streams an absolute run is padded to an even number of bytes: 5 pixels of RLE4 are 3 bytes
// plus a pad byte, while 3 pixels fill 2 bytes and need none.
TEST(BmpCheck, AcceptsEveryLayoutTheSystemDraws) {
    const GoodCase cases[] = {
        {"core header, 1 bit", uncompressedBmp(12, 1, 5, 3), 2},
        {"core header, 4 bits", uncompressedBmp(12, 4, 5, 3), 16},
        {"core header, 8 bits", uncompressedBmp(12, 8, 5, 3), 256},
        {"core header, 24 bits", uncompressedBmp(12, 24, 5, 3), 0},
        {"info header, 1 bit", uncompressedBmp(40, 1, 5, 3), 2},
        {"info header, 1 bit, two words a row", uncompressedBmp(40, 1, 33, 2), 2},
        {"info header, 4 bits", uncompressedBmp(40, 4, 5, 3), 16},
        {"info header, 8 bits", uncompressedBmp(40, 8, 5, 3), 256},
        {"info header, 16 bits 5-5-5", uncompressedBmp(40, 16, 5, 3), 0},
        {"info header, 24 bits", uncompressedBmp(40, 24, 5, 3), 0},
        {"info header, 32 bits", uncompressedBmp(40, 32, 5, 3), 0},
        {"info header, 16-bit bitfields", bitfieldsBmp(40, 16, {0xF800, 0x07E0, 0x001F}), 0},
        {"info header, 32-bit bitfields", bitfieldsBmp(40, 32, {0xFF0000, 0xFF00, 0xFF}), 0},
        {"V2 header, 16-bit bitfields", bitfieldsBmp(52, 16, {0x7C00, 0x03E0, 0x001F}), 0},
        {"V3 header, 32-bit bitfields", bitfieldsBmp(56, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 0},
        {"V4 header, 24 bits", uncompressedBmp(108, 24, 5, 3), 0},
        {"V4 header, 16-bit bitfields", bitfieldsBmp(108, 16, {0xF800, 0x07E0, 0x001F}), 0},
        {"V5 header, 8 bits", uncompressedBmp(124, 8, 5, 3), 256},
        {"V5 header, 32-bit bitfields", bitfieldsBmp(124, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 0},
        {"top-down, 24 bits", uncompressedBmp(40, 24, 5, -3), 0},
        {"top-down, 8 bits", uncompressedBmp(40, 8, 5, -3), 256},
        {"top-down, V5 bitfields",
         changed(bitfieldsBmp(124, 32, {0xFF0000, 0xFF00, 0xFF}), [](BmpRecipe& s) { s.height = -2; }), 0},
        {"pixels after a gap", changed(uncompressedBmp(40, 24, 5, 3), [](BmpRecipe& s) { s.gapBeforePixels = 6; }), 0},
        {"short colour table of the count used",
         changed(uncompressedBmp(40, 8, 4, 2),
                 [](BmpRecipe& s) {
                     // The count and the table shrink together; with only the count changed, the
                     // header would no longer describe the table that is written.
                     s.coloursUsed = 2;
                     s.palette.resize(2);
                 }),
         2},
        {"RLE8: runs, absolute run with pad byte, end of line",
         rleBmp(8, {4, 7, 0, 0, 0, 3, 1, 2, 3, 0, 1, 9, 0, 1}), 256},
        {"RLE8: delta", rleBmp(8, {2, 7, 0, 2, 1, 1, 1, 5, 0, 1}), 256},
        {"RLE8: image size 0 takes the rest of the file",
         changed(rleBmp(8, {4, 7, 4, 8, 0, 1}), [](BmpRecipe& s) { s.imageSize = 0; }), 256},
        {"RLE8: bytes after the end of the bitmap", rleBmp(8, {4, 7, 0, 1, 0xAA, 0xBB}), 256, 4},
        {"RLE4: absolute run of 5 pixels padded to 4 bytes",
         rleBmp(4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 4, 0x66, 0, 1}), 16},
        {"RLE4: absolute run of 3 pixels in 2 bytes", rleBmp(4, {0, 3, 0x12, 0x30, 0, 0, 4, 0x66, 0, 1}), 16},
    };
    for (const GoodCase& c : cases) {
        const Bytes bytes = buildBmp(c.recipe);
        const core::BmpCheck check = core::checkBmp(bytes);
        // Fatal, so the layout of a refused file is not compared.
        ASSERT_TRUE(check.accepted()) << c.name << ": refused as " << faultName(check.fault);
        const core::DibLayout& layout = check.layout;
        EXPECT_EQ(layout.width, c.recipe.width) << c.name;
        // The sign is kept: a top-down picture has a negative height in the layout too.
        EXPECT_EQ(layout.height, c.recipe.height) << c.name;
        EXPECT_EQ(layout.bitsPerPixel, c.recipe.bitsPerPixel) << c.name;
        EXPECT_EQ(layout.colourCount, c.colourCount) << c.name;
        // The pixels are the last thing in these files, so their offset is the file size less
        // their length. This holds with a gap before them and with a short colour table.
        EXPECT_EQ(layout.pixelOffset, bytes.size() - c.recipe.pixels.size()) << c.name;
        // Only the stream with bytes after its end marker states a number: 4, 7, 0, 1 are the 4
        // bytes that count, and the two after them do not.
        EXPECT_EQ(layout.pixelBytes, c.pixelBytes ? c.pixelBytes : c.recipe.pixels.size()) << c.name;
        // The layout holds just the red, green and blue masks, so a fourth mask in the recipe is
        // expected to be left out.
        if (c.recipe.compression == biBitfields) {
            EXPECT_EQ((std::vector<std::uint32_t>(layout.masks.begin(), layout.masks.end())),
                      (std::vector<std::uint32_t>(c.recipe.masks.begin(), c.recipe.masks.begin() + 3)))
                << c.name;
        }
    }
}

// Holds finished bytes rather than a recipe, so a case can be cut short or patched at any offset.
struct BadCase {
    const char* name;
    Bytes bytes;
    BmpFault fault;
};

// The cases are grouped by fault, and each is built to meet the check it names. Size and
// pixelsPastEnd differ in this way: 65536 x 65536 at 24 bits needs more bytes than 32 bits can
// count, so the size itself is refused, while 20000 x 20000 needs 1.2 billion, which can be
// counted but is not in the file.
TEST(BmpCheck, RefusesFilesTheSystemWouldReadPastOrCannotDraw) {
    // 78 bytes: 54 of headers, then two rows of 9 bytes padded to 12. A pixel offset of 55
    // therefore leaves 23 bytes for the 24 needed, while 78 points at the very end and is refused
    // as an offset.
    const Bytes good24 = buildBmp(uncompressedBmp(40, 24, 3, 2));
    const BadCase cases[] = {
        {"empty", {}, BmpFault::notBmp},
        {"file header only", cutTo(good24, 14), BmpFault::notBmp},
        {"no BM signature", changed(good24, [](Bytes& b) { b[1] = 'A'; }), BmpFault::notBmp},

        {"info header cut off", cutTo(good24, 40), BmpFault::headerSize},
        {"V5 header cut off", cutTo(buildBmp(uncompressedBmp(124, 24, 3, 2)), 100), BmpFault::headerSize},
        {"header size 0", withU32(good24, 14, 0), BmpFault::headerSize},
        {"header size 39", withU32(good24, 14, 39), BmpFault::headerSize},
        {"OS/2 2.x header of 64 bytes", buildBmp(uncompressedBmp(64, 24, 3, 2)), BmpFault::headerSize},
        {"header size past the end", withU32(good24, 14, 0xFFFFFFF0), BmpFault::headerSize},

        {"zero width", buildBmp(uncompressedBmp(40, 24, 0, 2)), BmpFault::size},
        {"zero height", buildBmp(uncompressedBmp(40, 24, 3, 0)), BmpFault::size},
        {"negative width", withU32(good24, 18, static_cast<std::uint32_t>(-3)), BmpFault::size},
        {"core header, zero width", buildBmp(uncompressedBmp(12, 24, 0, 2)), BmpFault::size},
        {"rows past 32 bits", withU32(withU32(good24, 18, 65536), 22, 65536), BmpFault::size},
        {"widest and tallest picture", withU32(withU32(withU32(good24, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), 28, 32),
         BmpFault::size},
        {"height of -2^31", withU32(good24, 22, 0x80000000), BmpFault::size},
        {"large picture in a small file", withU32(withU32(good24, 18, 20000), 22, 20000), BmpFault::pixelsPastEnd},

        {"0 bits per pixel", buildBmp(uncompressedBmp(40, 0, 3, 2)), BmpFault::format},
        {"2 bits per pixel", buildBmp(uncompressedBmp(40, 2, 3, 2)), BmpFault::format},
        {"7 bits per pixel", buildBmp(uncompressedBmp(40, 7, 3, 2)), BmpFault::format},
        {"64 bits per pixel", buildBmp(uncompressedBmp(40, 64, 3, 2)), BmpFault::format},
        {"core header, 16 bits", buildBmp(uncompressedBmp(12, 16, 3, 2)), BmpFault::format},
        {"core header, 32 bits", buildBmp(uncompressedBmp(12, 32, 3, 2)), BmpFault::format},
        {"BI_JPEG", withU32(good24, 30, biJpeg), BmpFault::format},
        {"BI_PNG", withU32(good24, 30, biPng), BmpFault::format},
        {"BI_ALPHABITFIELDS", withU32(good24, 30, 6), BmpFault::format},
        {"unknown compression", withU32(good24, 30, 0x7FFFFFFF), BmpFault::format},
        {"RLE8 at 4 bits", withU32(buildBmp(rleBmp(4, {4, 7, 0, 1})), 30, biRle8), BmpFault::format},
        {"RLE4 at 8 bits", withU32(buildBmp(rleBmp(8, {4, 7, 0, 1})), 30, biRle4), BmpFault::format},
        {"RLE8 at 24 bits", withU32(good24, 30, biRle8), BmpFault::format},
        {"bitfields at 24 bits", withU32(good24, 30, biBitfields), BmpFault::format},
        {"bitfields at 8 bits", withU32(buildBmp(uncompressedBmp(40, 8, 3, 2)), 30, biBitfields), BmpFault::format},
        {"top-down RLE8", buildBmp(changed(rleBmp(8, {4, 7, 0, 1}), [](BmpRecipe& s) { s.height = -2; })),
         BmpFault::format},

        {"bitfield masks cut off", cutTo(buildBmp(bitfieldsBmp(40, 16, {0xF800, 0x07E0, 0x001F})), 60),
         BmpFault::masksPastEnd},

        {"8-bit colour table past the end",
         buildBmp(changed(uncompressedBmp(40, 8, 3, 2), [](BmpRecipe& s) { s.palette.resize(16); })),
         BmpFault::colourTablePastEnd},
        {"core header, colour table past the end",
         buildBmp(changed(uncompressedBmp(12, 4, 3, 2), [](BmpRecipe& s) {
             // A core header's table starts at 26, and 16 colours of 3 bytes would end at 74. With
             // 8 colours and one 4-byte row the file has only 54 bytes.
             s.palette.resize(8);
             s.pixels.resize(4);
             s.height = 1;
         })),
         BmpFault::colourTablePastEnd},
        {"colours used past the end",
         buildBmp(changed(uncompressedBmp(40, 8, 3, 2), [](BmpRecipe& s) {
             // 200 colours of 4 bytes after the 54 header bytes would end at 854, but with 100
             // colours and 8 pixel bytes the file stops at 462.
             s.coloursUsed = 200;
             s.palette.resize(100);
         })),
         BmpFault::colourTablePastEnd},

        {"pixel offset at the end", withU32(good24, 10, static_cast<std::uint32_t>(good24.size())),
         BmpFault::pixelOffset},
        {"pixel offset far past the end", withU32(good24, 10, 0xFFFFFFFF), BmpFault::pixelOffset},
        {"pixel offset inside the file header", withU32(good24, 10, 2), BmpFault::pixelOffset},
        {"pixel offset inside the masks after the header",
         buildBmp(changed(bitfieldsBmp(40, 16, {0xF800, 0x07E0, 0x001F}), [](BmpRecipe& s) { s.pixelOffset = 58; })),
         BmpFault::pixelOffset},

        {"last row byte missing", cutBy(good24, 1), BmpFault::pixelsPastEnd},
        {"top-down, last row byte missing", cutBy(buildBmp(uncompressedBmp(40, 24, 3, -2)), 1),
         BmpFault::pixelsPastEnd},
        {"1 bit, padding of the last row missing", cutBy(buildBmp(uncompressedBmp(40, 1, 33, 2)), 3),
         BmpFault::pixelsPastEnd},
        {"pixel offset too far for the rows", withU32(good24, 10, 55), BmpFault::pixelsPastEnd},
        {"RLE image size past the end",
         buildBmp(changed(rleBmp(8, {4, 7, 0, 1}), [](BmpRecipe& s) { s.imageSize = 5; })), BmpFault::pixelsPastEnd},

        {"RLE8 without end of bitmap", buildBmp(rleBmp(8, {4, 7, 0, 0, 4, 7})), BmpFault::rleStream},
        {"RLE8 ends inside a run", buildBmp(rleBmp(8, {4, 7, 4})), BmpFault::rleStream},
        {"RLE8 absolute run past the end", buildBmp(rleBmp(8, {0, 5, 1, 2, 0, 1})), BmpFault::rleStream},
        {"RLE8 absolute run without its pad byte", buildBmp(rleBmp(8, {0, 3, 1, 2, 3, 0, 1})), BmpFault::rleStream},
        {"RLE8 delta cut off", buildBmp(rleBmp(8, {4, 7, 0, 2, 1})), BmpFault::rleStream},
        {"RLE8 end of bitmap past the image size",
         buildBmp(changed(rleBmp(8, {4, 7, 0, 0, 0, 1}), [](BmpRecipe& s) { s.imageSize = 4; })), BmpFault::rleStream},
        {"RLE4 absolute run past the end", buildBmp(rleBmp(4, {0, 9, 0x12, 0x34, 0x56, 0, 1})), BmpFault::rleStream},
        {"RLE4 absolute run without its pad byte", buildBmp(rleBmp(4, {0, 5, 0x12, 0x34, 0x50, 0, 1})),
         BmpFault::rleStream},
    };
    for (const BadCase& c : cases) {
        const core::BmpCheck check = core::checkBmp(c.bytes);
        // Compared by name so that a mismatch prints both faults in words. The check is not fatal,
        // so the remaining cases still run.
        EXPECT_EQ(faultName(check.fault), faultName(c.fault)) << c.name;
    }
}

// GDI reads only the colours a depth can index, so a larger count in the header is cut
// to it and the file needs to hold only those.
TEST(BmpCheck, ColoursUsedAboveWhatTheDepthIndexesIsCutToTheDepth) {
    struct Case {
        std::uint16_t bitsPerPixel;
        std::uint32_t coloursUsed;
        std::uint32_t colourCount;
    } cases[] = {{1, 3, 2}, {4, 17, 16}, {4, 300, 16}, {8, 257, 256}, {8, 0xFFFFFFFF, 256}};
    for (const Case& c : cases) {
        // Only the count in the header changes; the palette keeps the size it had for the depth.
        // Taken at its word, 0xFFFFFFFF would ask for a table of almost 16 GiB, yet the file must
        // be accepted with 256 colours.
        const BmpRecipe recipe =
            changed(uncompressedBmp(40, c.bitsPerPixel, 3, 2), [&](BmpRecipe& s) { s.coloursUsed = c.coloursUsed; });
        const core::BmpCheck check = core::checkBmp(buildBmp(recipe));
        ASSERT_TRUE(check.accepted()) << c.coloursUsed << " colours at " << c.bitsPerPixel << " bits";
        EXPECT_EQ(check.layout.colourCount, c.colourCount) << c.coloursUsed << " colours at " << c.bitsPerPixel;
    }
}

// Gives the DibInfo tests the layout of a file that should pass. The check inside cannot be an
// ASSERT, because those return without a value and work only in void functions; after a refusal
// the test carries on with whatever layout came back.
core::DibLayout accepted(const Bytes& bytes) {
    const core::BmpCheck check = core::checkBmp(bytes);
    EXPECT_TRUE(check.accepted()) << faultName(check.fault);
    return check.layout;
}

TEST(DibInfo, CoreHeaderBecomesAnInfoHeaderWithFourByteColours) {
    // Palette entries are written as 0xRRGGBB: 0x102030 has to come out as the bytes 30 20 10,
    // followed by the reserved zero that the 3-byte colours of a core header lack.
    const BmpRecipe recipe = changed(uncompressedBmp(12, 1, 5, 3), [](BmpRecipe& s) { s.palette = {0x102030, 0xA1B2C3}; });
    const Bytes bytes = buildBmp(recipe);
    const Bytes expected = {
        40, 0, 0, 0,              // size of a BITMAPINFOHEADER
        5, 0, 0, 0,               // width
        3, 0, 0, 0,               // height
        1, 0, 1, 0,               // planes, bits per pixel
        0, 0, 0, 0,               // BI_RGB
        12, 0, 0, 0,              // image size: 3 rows of 4 bytes
        0, 0, 0, 0, 0, 0, 0, 0,   // resolution
        2, 0, 0, 0,               // colours used
        0, 0, 0, 0,               // colours important: all
        0x30, 0x20, 0x10, 0,      // blue, green, red, reserved
        0xC3, 0xB2, 0xA1, 0,
    };
    EXPECT_EQ(core::encodeDibInfo(accepted(bytes), bytes), expected);
}

// The 124-byte header shrinks to 40 bytes plus three 4-byte masks, 52 in all. The alpha mask does
// not come along, as a plain info header is followed by red, green and blue only.
TEST(DibInfo, V5MasksFollowAPlainInfoHeader) {
    BmpRecipe recipe = bitfieldsBmp(124, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
    // Top-down: -2 as a little-endian int32 is FE FF FF FF, which is looked for at offset 8 below.
    recipe.height = -2;
    const Bytes bytes = buildBmp(recipe);
    const Bytes info = core::encodeDibInfo(accepted(bytes), bytes);
    // Fatal, because the ranges below reach up to offset 52.
    ASSERT_EQ(info.size(), 52u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), (Bytes{40, 0, 0, 0}));
    EXPECT_EQ(Bytes(info.begin() + 8, info.begin() + 12), (Bytes{0xFE, 0xFF, 0xFF, 0xFF})) << "top-down kept";
    EXPECT_EQ(info[16], biBitfields);
    // The masks 0x00FF0000, 0x0000FF00 and 0x000000FF, each with its low byte first.
    EXPECT_EQ(Bytes(info.begin() + 40, info.end()), (Bytes{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}));
}

TEST(DibInfo, CompressedSizeEndsAtTheEndOfBitmapMarker) {
    // Four pixels of colour 7, then the end marker 0, 1. The header records all 8 bytes as the
    // image size, so the shorter size expected below has to come from walking the stream.
    const Bytes bytes = buildBmp(rleBmp(8, {4, 7, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD}));
    const Bytes info = core::encodeDibInfo(accepted(bytes), bytes);
    EXPECT_EQ(info[16], biRle8);
    // Offset 20 is the low byte of the image size field.
    EXPECT_EQ(info[20], 4) << "the decoder is given the stream through its marker only";
    // The header and a full table of 256 four-byte colours, 1064 bytes; the pixel stream is not
    // part of the result.
    EXPECT_EQ(info.size(), 40u + 256 * 4);
}

}  // namespace
