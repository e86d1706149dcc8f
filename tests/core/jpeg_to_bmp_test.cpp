/*
 * Encodes small pictures as JPEG, converts them to BMP in memory, and compares the pixels with
 * those of the djpeg program or examines the error that ended the conversion. A case holds the
 * picture, its encoding and the display setting, and the test body runs the same steps for its
 * whole group. Failing cases also check whether the sink was opened, since a refused picture must
 * leave no output behind. With the address sanitizer, heap counts are added that compare real
 * memory use with the reserved budget and limit the largest single allocation.
 */
#include "core/jpeg_to_bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "support/bmp_reader.h"
#include "support/conversion.h"
#include "jpeg_fixtures.h"
#include "support/test_files.h"

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>

// The sanitizer runtime's allocation hooks and heap count (GCC does not ship their header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using core_test::BmpFile;
using core_test::JpegEncoding;
using core_test::readBmp;

// The sizes are compared first because std::mismatch walks the whole of ours and would run past
// the end of a shorter second vector. A failure names the first differing byte instead of printing
// two whole pictures.
testing::AssertionResult sameBytes(const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& theirs) {
    if (ours.size() != theirs.size())
        return testing::AssertionFailure() << "sizes differ: " << ours.size() << " vs " << theirs.size();
    const auto [at, _] = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    if (at == ours.end()) return testing::AssertionSuccess();
    const auto index = at - ours.begin();
    // The casts to int print the bytes as numbers; an 8-bit value would be streamed as a
    // character.
    return testing::AssertionFailure() << "first difference at byte " << index << ": " << int(ours[index])
                                       << " vs " << int(theirs[index]);
}

testing::AssertionResult rowPaddingIsZero(const BmpFile& bmp) {
    // Bytes of a row that hold pixels; the rest is padding. A row of 17 pixels at 24 bits uses 17
    // * 24 / 8 = 51 bytes of a 52-byte stride, which leaves one byte to check.
    const std::uint32_t used = std::uint32_t(bmp.width) * bmp.bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < std::uint32_t(bmp.height); ++y) {
        const auto row = bmp.row(y);
        if (std::any_of(row.begin() + used, row.end(), [](std::uint8_t b) { return b != 0; }))
            return testing::AssertionFailure() << "non-zero padding in row " << y;
    }
    return testing::AssertionSuccess();
}

void expectUncompressedBottomUp(const BmpFile& bmp, std::uint32_t width, std::uint32_t height) {
    EXPECT_EQ(bmp.width, std::int32_t(width));
    // In a BMP a positive height means that the bottom row is stored first; a top-down file would
    // show a negative number here.
    EXPECT_EQ(bmp.height, std::int32_t(height));
    EXPECT_EQ(bmp.planes, 1);
    // Zero is the BMP code for uncompressed pixels.
    EXPECT_EQ(bmp.compression, 0u);
    EXPECT_EQ(bmp.imageSize, bmp.stride() * height);
    EXPECT_EQ(bmp.fileSize, bmp.pixelOffset + bmp.imageSize);
    EXPECT_TRUE(rowPaddingIsZero(bmp));
}

// --- colour JPEGs: 24 bits per pixel, the same pixels as djpeg ---------------------------

struct ColourCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    JpegEncoding encoding;
    // The most bytes the source hands out in one read. The default sets no limit, while a small
    // value makes markers and segments straddle several reads.
    std::size_t largestRead = SIZE_MAX;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

class ColourJpeg : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourJpeg, BecomesTheSame24BitBmpPixelsAsDjpeg) {
    const ColourCase& c = GetParam();
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(c.width, c.height, 3), c.encoding);
    const BmpFile ours = readBmp(core_test::convertInMemory(jpeg, false, c.largestRead));
    core_test::TempDir dir;
    const BmpFile reference = readBmp(core_test::djpegBmp(dir.path(), jpeg));

    expectUncompressedBottomUp(ours, c.width, c.height);
    EXPECT_EQ(ours.bitsPerPixel, 24);
    // The file header of 14 bytes and the info header of 40, with no colour table between them and
    // the pixels.
    EXPECT_EQ(ours.pixelOffset, 54u);
    EXPECT_EQ(ours.coloursUsed, 0u);
    // Rows are rounded up to a multiple of four bytes: 101 pixels take 303 bytes and are stored in
    // 304.
    EXPECT_EQ(ours.stride(), (c.width * 3 + 3) / 4 * 4);
    ASSERT_EQ(reference.bitsPerPixel, 24);
    // Only the pixels are compared, so the two files may differ in their headers. The match must
    // be exact, which ties the conversion to the decoding settings djpeg uses by default.
    EXPECT_TRUE(sameBytes(ours.pixels, reference.pixels));
}

// The sampling factors of the luma channel relative to chroma: 2 and 2 halve the chroma in both
// directions, 2 and 1 only across, and 1 and 1 keep it at full size.
JpegEncoding sampled(int horizontal, int vertical, bool progressive = false, int quality = 90) {
    JpegEncoding encoding;
    encoding.lumaHorizontalSampling = horizontal;
    encoding.lumaVerticalSampling = vertical;
    encoding.progressive = progressive;
    encoding.quality = quality;
    return encoding;
}

// A long comment makes the decoder skip data. With 3000 bytes of comment and reads of at most 7,
// the skip has to go on over more than 400 reads.
JpegEncoding withComment(std::size_t bytes) {
    JpegEncoding encoding;
    encoding.commentBytes = bytes;
    return encoding;
}

// The sizes are picked around block and row borders. A width of 17 is one pixel more than the 16
// that one unit of 2 by 2 sampling covers, and 640 pixels fill 1920 bytes, so that case has no
// padding at all.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ColourJpeg,
    testing::Values(ColourCase{"OnePixel", 1, 1, sampled(2, 2)},
                    ColourCase{"OddWidth17", 17, 9, sampled(2, 2)},
                    ColourCase{"Progressive422", 63, 33, sampled(2, 1, true)},
                    ColourCase{"Unsubsampled101x67", 101, 67, sampled(1, 1)},
                    ColourCase{"Progressive640x480", 640, 480, sampled(2, 2, true)},
                    ColourCase{"Quality75Width333", 333, 250, sampled(2, 2, false, 75)},
                    ColourCase{"WideProgressive444", 1023, 17, sampled(1, 1, true)},
                    ColourCase{"TinyReadsAcrossALongComment", 45, 31, withComment(3000), 7}),
    [](const auto& info) { return std::string(info.param.name); });

// --- 8 bits per pixel: libjpeg's palette, the same as djpeg -colors 236 ------------------

struct PaletteCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int components;
    // Asks for a palette even for a colour picture. A grey picture gets one either way, as the
    // case on a true colour display shows.
    bool eightBitDisplay;
    bool progressive;
};

void PrintTo(const PaletteCase& c, std::ostream* out) {
    *out << c.name;
}

class PaletteBmp : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteBmp, HoldsLibjpegPaletteOfAtMost236ColoursAndIndicesIntoIt) {
    const PaletteCase& c = GetParam();
    JpegEncoding encoding;
    encoding.progressive = c.progressive;
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(c.width, c.height, c.components), encoding);
    const BmpFile ours = readBmp(core_test::convertInMemory(jpeg, c.eightBitDisplay));

    expectUncompressedBottomUp(ours, c.width, c.height);
    EXPECT_EQ(ours.bitsPerPixel, 8);
    const std::uint32_t entries = ours.coloursUsed;
    // These two checks stop the test on failure, because the loops below use the entry count to
    // index the colour table.
    ASSERT_GE(entries, 2u);
    ASSERT_LE(entries, 236u);
    // A table entry takes four bytes, so a full palette of 236 colours puts the pixels at 54 + 944
    // = 998.
    EXPECT_EQ(ours.pixelOffset, 54 + 4 * entries);
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const auto row = ours.row(y);
        // The search stops at the picture's width, so padding bytes are not taken for indices. An
        // index equal to the entry count would already point past the table.
        const auto highest = *std::max_element(row.begin(), row.begin() + c.width);
        ASSERT_LT(highest, entries) << "row " << y;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        // An entry holds blue, green, red and a reserved byte that has to be zero. In a grey
        // palette the first three are equal.
        EXPECT_EQ(ours.colourTable[4 * i + 3], 0) << "entry " << i;
        if (c.components == 1) {
            EXPECT_EQ(ours.colourTable[4 * i], ours.colourTable[4 * i + 1]) << "grey entry " << i;
            EXPECT_EQ(ours.colourTable[4 * i], ours.colourTable[4 * i + 2]) << "grey entry " << i;
        }
    }

    core_test::TempDir dir;
    const BmpFile reference = readBmp(core_test::djpegBmp(dir.path(), jpeg, "-colors 236"));
    ASSERT_EQ(reference.bitsPerPixel, 8);
    // The reference table may be longer than ours, so only its first entries are compared. This
    // check keeps the end of that range inside the table.
    ASSERT_GE(reference.colourTable.size(), ours.colourTable.size());
    const std::vector<std::uint8_t> referencePalette(reference.colourTable.begin(),
                                                     reference.colourTable.begin() + 4 * entries);
    EXPECT_TRUE(sameBytes(ours.colourTable, referencePalette));
    // Indices can be compared directly because the two palettes were just found to have the same
    // colours in the same order.
    EXPECT_TRUE(sameBytes(ours.pixels, reference.pixels));
}

INSTANTIATE_TEST_SUITE_P(Displays, PaletteBmp,
                         testing::Values(PaletteCase{"ColourOnEightBitDisplay", 200, 150, 3, true, false},
                                         PaletteCase{"ProgressiveOddWidthOnEightBitDisplay", 37, 23, 3, true, true},
                                         PaletteCase{"GreyOnTrueColourDisplay", 99, 41, 1, false, false},
                                         PaletteCase{"ProgressiveGreyOnEightBitDisplay", 64, 64, 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a file cut short is written as far as it decodes ------------------------------------

class TruncatedJpeg : public testing::TestWithParam<bool> {};

// The BMP's size follows from the JPEG header, which survives the cut, so half a file must still
// give a BMP as large as the whole one.
TEST_P(TruncatedJpeg, IsConvertedToAFullSizeBmpLikeDjpegDoes) {
    const bool progressive = GetParam();
    JpegEncoding encoding;
    encoding.progressive = progressive;
    const auto whole = core_test::encodeJpeg(core_test::photoLikeImage(300, 200, 3), encoding);
    const std::vector<std::uint8_t> firstHalf(whole.begin(), whole.begin() + whole.size() / 2);

    const BmpFile complete = readBmp(core_test::convertInMemory(whole, false));
    const BmpFile cut = readBmp(core_test::convertInMemory(firstHalf, false));
    expectUncompressedBottomUp(cut, 300, 200);
    EXPECT_EQ(cut.fileSize, complete.fileSize);
    // A baseline scan stores the picture from top to bottom, so half of its bytes are enough for
    // the first 50 of 200 rows to come out unchanged. A progressive file spreads the detail of
    // every row over several scans, and a cut can alter any of them.
    if (!progressive) {
        for (std::uint32_t y = 0; y < 50; ++y)
            ASSERT_TRUE(std::equal(cut.row(y).begin(), cut.row(y).end(), complete.row(y).begin())) << "row " << y;
    }
    core_test::TempDir dir;
    // The part that could not be decoded is compared as well, so the filling for missing data must
    // also be the same as djpeg's.
    EXPECT_TRUE(sameBytes(cut.pixels, readBmp(core_test::djpegBmp(dir.path(), firstHalf)).pixels));
}

INSTANTIATE_TEST_SUITE_P(Scans, TruncatedJpeg, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Progressive" : "Baseline"); });

// --- a read that fails is an error, wherever it fails --------------------------------------

struct ReadFailureCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    JpegEncoding encoding;
    double deliveredShare;  // of the JPEG's bytes, handed out before the reads fail
    std::size_t largestRead;
    // Whether the failure is expected after the sink was asked for, when some output may already
    // have been written.
    bool sinkOpened;
};

void PrintTo(const ReadFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FailingRead : public testing::TestWithParam<ReadFailureCase> {};

TEST_P(FailingRead, EndsTheConversionWithAFileReadError) {
    const ReadFailureCase& c = GetParam();
    const auto whole = core_test::encodeJpeg(core_test::photoLikeImage(c.width, c.height, 3), c.encoding);
    // The product is rounded down, and a share of 0.0 gives an empty source whose very first read
    // fails.
    const auto delivered = static_cast<std::ptrdiff_t>(static_cast<double>(whole.size()) * c.deliveredShare);
    const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + delivered);
    // After the last byte this source reports a failed read instead of the end of the file. That
    // is the only difference from the truncated files above, which are converted as far as they
    // go.
    core_test::MemorySource source(part, c.largestRead, core_test::AfterTheBytes::ReadsFail);

    const auto attempt = core_test::attemptConversion(source, false);
    const auto error = attempt.errorAs<core::JpegError>();
    ASSERT_TRUE(error.has_value()) << "a failed read passed for the end of the file";
    // If a failed read were treated as the end of the data, a partly decoded picture would pass
    // for a finished conversion.
    EXPECT_EQ(error->code, JERR_FILE_READ);
    EXPECT_EQ(attempt.sinkOpened, c.sinkOpened);
}

JpegEncoding progressive() {
    JpegEncoding encoding;
    encoding.progressive = true;
    return encoding;
}

// A baseline file has one scan, so its rows are decoded while it is read and a failure
// among them comes after the sink was opened; a progressive file is read whole first.
INSTANTIATE_TEST_SUITE_P(
    Places, FailingRead,
    testing::Values(ReadFailureCase{"BeforeTheFirstByte", 64, 48, {}, 0.0, SIZE_MAX, false},
                    ReadFailureCase{"WhileSkippingAComment", 45, 31, withComment(3000), 0.2, 7, false},
                    ReadFailureCase{"AmongTheRowsOfABaselineScan", 1200, 900, {}, 0.5, SIZE_MAX, true},
                    ReadFailureCase{"InAProgressiveFile", 640, 480, progressive(), 0.5, SIZE_MAX, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- data libjpeg refuses: JpegError, and no file -----------------------------------------

std::vector<std::uint8_t> smallJpeg() {
    return core_test::encodeJpeg(core_test::photoLikeImage(16, 16, 3));
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// SOI and the JFIF APP0 segment only: the file ends before the first table.
std::vector<std::uint8_t> headerCutBeforeTables() {
    const auto jpeg = smallJpeg();
    // The start marker and the APP0 marker take two bytes each. The segment length follows at
    // bytes 4 and 5, high byte first, and counts itself but not the marker: a length of 16 ends
    // the segment at 4 + 16 = 20.
    const std::size_t app0End = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    return {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(app0End)};
}

std::vector<std::uint8_t> twelveBitSamples() {
    auto jpeg = smallJpeg();
    const std::uint8_t frameMarker[2] = {0xFF, 0xC0};
    // FF C0 starts the frame header of a baseline JPEG. Two length bytes follow it, so the sample
    // precision is at index 4. The default encoding must stay baseline, or the search finds
    // nothing and returns the end of the vector.
    const auto frame = std::search(jpeg.begin(), jpeg.end(), std::begin(frameMarker), std::end(frameMarker));
    frame[4] = 12;  // sample precision
    return jpeg;
}

struct RefusedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int code;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedData : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedData, ThrowsJpegErrorWithLibjpegCodeBeforeOpeningTheSink) {
    const RefusedCase& c = GetParam();
    const auto attempt = core_test::attemptConversion(c.bytes, false);
    const auto error = attempt.errorAs<core::JpegError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, c.code);
    // The message carries libjpeg's number, so a failure can be traced back to its code from the
    // text alone.
    EXPECT_EQ(std::string(error->what()), "JPEG error #" + std::to_string(c.code));
    EXPECT_FALSE(attempt.sinkOpened);
}

// The first two inputs lack the start-of-image marker. The next two have it but end before any
// picture data, which libjpeg reports with a different code. The last is well formed except for a
// precision that the library in use does not decode.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedData,
    testing::Values(RefusedCase{"Empty", {}, JERR_NO_SOI},
                    RefusedCase{"Text", bytesOf("this is a text file, not a picture"), JERR_NO_SOI},
                    RefusedCase{"StartOfImageThenText", bytesOf("\xFF\xD8 then words that hold no JPEG marker"), JERR_NO_IMAGE},
                    RefusedCase{"HeaderCutBeforeTables", headerCutBeforeTables(), JERR_NO_IMAGE},
                    RefusedCase{"TwelveBitSamples", twelveBitSamples(), JERR_BAD_PRECISION}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the memory a conversion reserves from a shared budget --------------------------------

#if defined(__SANITIZE_ADDRESS__)
// Notes the most the heap held at a write, when every buffer of the conversion is in place.
class HeapWatchingSink final : public core::ByteSink {
public:
    // The bytes are dropped, so the heap count is not raised by a growing output.
    void writeAt(std::uint64_t, const std::uint8_t*, std::size_t) override {
        largestHeap = std::max(largestHeap, __sanitizer_get_current_allocated_bytes());
    }
    std::size_t largestHeap = 0;
};

struct ReservationCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int components;
    JpegEncoding encoding;
    bool eightBitDisplay;
};

void PrintTo(const ReservationCase& c, std::ostream* out) {
    *out << c.name;
}

class ConversionReservation : public testing::TestWithParam<ReservationCase> {};

// The reservation is made from the header alone, so it must cover the whole-image buffers
// and the rows a conversion of this kind will allocate, without keeping other workers
// waiting for memory that is never used.
TEST_P(ConversionReservation, CoversWhatTheConversionHoldsAndLittleMore) {
    const ReservationCase& c = GetParam();
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(c.width, c.height, c.components), c.encoding);
    // Four gigabytes are far more than these pictures need, so the reservation is granted without
    // waiting.
    core::MemoryBudget budget(std::uint64_t{4} << 30);
    core_test::MemorySource source(jpeg);
    HeapWatchingSink sink;
    std::uint64_t reserved = 0;
    // Taken after the JPEG, the source and the budget exist, so that the difference below counts
    // only what the conversion itself allocates.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    core::convertJpegToBmp(
        source, c.eightBitDisplay,
        [&]() -> core::ByteSink& {
            // The sink is asked for while the conversion still holds its reservation. After the
            // call returns, the budget is back at zero and the amount could no longer be read.
            reserved = budget.reserved();
            return sink;
        },
        &budget);
    const std::uint64_t held = sink.largestHeap - before;
    EXPECT_GE(reserved, held);
    // The reservation may exceed the memory in use by half, plus 2 MiB for small fixed costs. If
    // the heap grew by 10 MiB, up to 17 MiB may be reserved.
    EXPECT_LE(reserved, held * 3 / 2 + (2 << 20)) << "held " << held;
    EXPECT_EQ(budget.reserved(), 0u) << "the reservation outlived the conversion";
}

JpegEncoding progressiveSampled(int horizontal, int vertical) {
    JpegEncoding encoding;
    encoding.progressive = true;
    encoding.lumaHorizontalSampling = horizontal;
    encoding.lumaVerticalSampling = vertical;
    return encoding;
}

// The cases differ in which buffer dominates. Progressive pictures keep two bytes per coefficient
// for the whole image: 2000 by 1500 with halved chroma needs about 6 MB for luma and 3 MB for
// chroma. Baseline pictures need a whole-image buffer only when a palette is made, so the panorama
// is mainly a test of wide rows.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ConversionReservation,
    testing::Values(ReservationCase{"Progressive420", 2000, 1500, 3, progressiveSampled(2, 2), false},
                    ReservationCase{"Progressive444OddSize", 1999, 1001, 3, progressiveSampled(1, 1), false},
                    ReservationCase{"ProgressiveOnEightBitDisplay", 1200, 900, 3, progressiveSampled(2, 2), true},
                    ReservationCase{"BaselineOnEightBitDisplay", 1600, 1200, 3, {}, true},
                    ReservationCase{"ProgressiveGrey", 1500, 1000, 1, progressiveSampled(1, 1), false},
                    ReservationCase{"ProgressiveCmyk", 1000, 800, 4, progressiveSampled(1, 1), false},
                    ReservationCase{"BaselinePanorama", 12000, 400, 3, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// --- pictures a BMP cannot hold -----------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
std::atomic<std::size_t> largestAllocation{0};

// Runs inside the allocator and must not allocate memory itself. When the exchange fails, it loads
// the current value into seen, so the loop ends as soon as another thread has stored a size at
// least as large.
void noteAllocation(const volatile void*, std::size_t size) {
    std::size_t seen = largestAllocation.load();
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}

void noteFree(const volatile void*) {}

template <typename Call>
std::size_t largestAllocationDuring(const Call& call) {
    // The hooks stay in place once installed, and the static makes this happen once for each type
    // of callable. A second callable type adds them again, which does no harm because the same
    // size is merely noted twice.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    EXPECT_TRUE(hooked);
    // Cleared after the hooks are installed and right before the call, so that allocations made by
    // earlier tests do not count.
    largestAllocation = 0;
    call();
    return largestAllocation;
}
#endif

struct OversizeCase {
    const char* name;
    int components;
    // A JPEG stores its width and height in 16 bits, so 65535 is the largest value that can be
    // patched in.
    std::uint16_t width;
    std::uint16_t height;
    bool eightBitDisplay;
};

void PrintTo(const OversizeCase& c, std::ostream* out) {
    *out << c.name;
}

class OversizeJpeg : public testing::TestWithParam<OversizeCase> {};

TEST_P(OversizeJpeg, IsRefusedBeforeTheSinkAndBeforeLargeAllocations) {
    const OversizeCase& c = GetParam();
    // Progressive, so that decoding would start by allocating the whole picture's coefficients.
    JpegEncoding encoding;
    encoding.progressive = true;
    // Only a 16 by 16 picture is encoded, and its header is then changed to claim the large size.
    // The data no longer fits the header, but the refusal has to come before any of it is decoded.
    auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(16, 16, c.components), encoding);
    core_test::patchJpegSize(jpeg, c.width, c.height);
    core_test::FailedConversion attempt;
    const auto convert = [&] { attempt = core_test::attemptConversion(jpeg, c.eightBitDisplay); };
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(largestAllocationDuring(convert), std::size_t{1} << 20);
#else
    convert();
#endif
    const auto error = attempt.errorAs<core::BmpTooLargeError>();
    ASSERT_TRUE(error.has_value());
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    // The message has to name the size as the user would read it, such as 65000 x 65000.
    EXPECT_NE(std::string(error->what()).find(size), std::string::npos) << error->what();
    EXPECT_FALSE(attempt.sinkOpened);
}

// BMP sizes are 32-bit, at most 4294967295 bytes. The colour case needs 195000 * 65000 bytes,
// about three times that. The CMYK case needs 120000 * 36000 = 4320000000, just over the limit; at
// 8 bits per pixel it would fit, so it also shows that CMYK is judged at 24 bits even on an
// eight-bit display.
INSTANTIATE_TEST_SUITE_P(Pictures, OversizeJpeg,
                         testing::Values(OversizeCase{"Colour65000Square", 3, 65000, 65000, false},
                                         OversizeCase{"Cmyk40000x36000", 4, 40000, 36000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- pictures that need more memory than one picture may take --------------------------

struct MemoryBoundCase {
    const char* name;
    std::vector<std::uint8_t> jpeg;
    bool eightBitDisplay;
};

void PrintTo(const MemoryBoundCase& c, std::ostream* out) {
    *out << c.name;
}

// A baseline picture needs a whole-image buffer only for the palette's second pass.
std::vector<std::uint8_t> hugeBaselineHeader() {
    // At 20000 by 20000 a 24-bit BMP takes 1200000000 bytes and would still fit the format. The
    // picture is therefore refused for the memory it needs, not for the size of its result.
    auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(16, 16, 3), {.quality = 50});
    core_test::patchJpegSize(jpeg, 20000, 20000);
    return core_test::cutAfterFirstScan(jpeg);
}

class OverMemoryBound : public testing::TestWithParam<MemoryBoundCase> {};

// ctest runs these tests with the sanitizer's largest allocation set to the bound, so a
// decoder that allocates the buffer all the same ends the whole program there.
TEST_P(OverMemoryBound, IsRefusedAsABadPictureBeforeItsBufferIsAllocated) {
    const MemoryBoundCase& c = GetParam();
    core_test::FailedConversion attempt;
    const auto convert = [&] { attempt = core_test::attemptConversion(c.jpeg, c.eightBitDisplay); };
#if defined(__SANITIZE_ADDRESS__)
    // The buffers in question are hundreds of megabytes, so a limit of 1 MiB shows that none of
    // them was even tried.
    EXPECT_LT(largestAllocationDuring(convert), std::size_t{1} << 20);
#else
    convert();
#endif
    const auto error = attempt.errorAs<core::JpegError>();
    ASSERT_TRUE(error.has_value());
    // This is libjpeg's code for a buffer that exceeds the memory limit when there is no temporary
    // storage to move it to. It arrives as a JpegError, so callers handle it like any other bad
    // picture.
    EXPECT_EQ(error->code, JERR_NO_BACKING_STORE);
    EXPECT_FALSE(attempt.sinkOpened);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, OverMemoryBound,
    testing::Values(MemoryBoundCase{"Progressive20000Square", core_test::hugeProgressiveHeader(), false},
                    MemoryBoundCase{"Progressive20000SquareOn8BitDisplay", core_test::hugeProgressiveHeader(), true},
                    MemoryBoundCase{"Baseline20000SquareOn8BitDisplay", hugeBaselineHeader(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- CMYK and YCCK: converted to 24 bits per pixel ------------------------------------------

struct Ink {
    std::uint8_t cyan, magenta, yellow, black;
};

struct Rgb {
    int red, green, blue;
};

struct CmykCase {
    const char* name;
    bool ycck;
    bool adobeMarker;
    bool eightBitDisplay;
};

void PrintTo(const CmykCase& c, std::ostream* out) {
    *out << c.name;
}

// Four areas of flat colour meeting on block borders, so their middles decode close to exact.
constexpr std::uint32_t cmykWidth = 65;  // odd: rows are padded
constexpr std::uint32_t cmykHeight = 41;
constexpr std::uint32_t splitX = 32;
constexpr std::uint32_t splitY = 16;
// Full magenta and yellow without cyan leave red, and the next two areas give green and blue in
// the same way. The last has only black ink at 127, which leaves 255 - 127 = 128 in all three
// channels.
const Ink quadrantInk[4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 127}};
const Rgb quadrantColour[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};

core_test::RawImage inkQuadrants(bool adobeInverted) {
    core_test::RawImage image{cmykWidth, cmykHeight, 4, std::vector<std::uint8_t>(cmykWidth * cmykHeight * 4)};
    for (std::uint32_t y = 0; y < cmykHeight; ++y) {
        for (std::uint32_t x = 0; x < cmykWidth; ++x) {
            // The two comparisons form the index, row first: the pixel at x 40, y 20 is past both
            // splits and gets 2 + 1 = 3.
            const Ink ink = quadrantInk[(y >= splitY) * 2 + (x >= splitX)];
            const std::uint8_t stored[4] = {ink.cyan, ink.magenta, ink.yellow, ink.black};
            // Files with the Adobe marker store ink inverted, so 255 means no ink. Without the
            // marker the values are stored as they are.
            for (int c = 0; c < 4; ++c) image.pixel(x, y)[c] = adobeInverted ? 255 - stored[c] : stored[c];
        }
    }
    return image;
}

class CmykJpeg : public testing::TestWithParam<CmykCase> {};

TEST_P(CmykJpeg, BecomesA24BitBmpOfTheInkColours) {
    const CmykCase& c = GetParam();
    JpegEncoding encoding;
    // The highest quality keeps the loss in the flat areas small enough for the tolerance of 6
    // below.
    encoding.quality = 100;
    encoding.ycck = c.ycck;
    encoding.adobeMarker = c.adobeMarker;
    // The marker and the inversion must go together, or the expected colours would come out as
    // their opposites.
    const auto jpeg = core_test::encodeJpeg(inkQuadrants(c.adobeMarker), encoding);
    const BmpFile bmp = readBmp(core_test::convertInMemory(jpeg, c.eightBitDisplay));

    expectUncompressedBottomUp(bmp, cmykWidth, cmykHeight);
    EXPECT_EQ(bmp.bitsPerPixel, 24);
    EXPECT_EQ(bmp.coloursUsed, 0u);
    EXPECT_EQ(bmp.pixelOffset, 54u);
    // The middles are 16 and 48 across, 8 and 28 down. 64 and 40 are the last block borders inside
    // the picture, so the single column and row beyond them do not shift the sample points.
    const std::uint32_t middleX[2] = {splitX / 2, (splitX + 64) / 2};
    const std::uint32_t middleY[2] = {splitY / 2, (splitY + 40) / 2};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const std::uint32_t x = middleX[quadrant % 2];
        // A BMP pixel is stored as blue, green, red, which is why red is read from index 2 below.
        const auto bgr = bmp.row(middleY[quadrant / 2]).subspan(3 * x, 3);
        const Rgb want = quadrantColour[quadrant];
        EXPECT_NEAR(bgr[2], want.red, 6) << "quadrant " << quadrant;
        EXPECT_NEAR(bgr[1], want.green, 6) << "quadrant " << quadrant;
        EXPECT_NEAR(bgr[0], want.blue, 6) << "quadrant " << quadrant;
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, CmykJpeg,
                         testing::Values(CmykCase{"AdobeCmyk", false, true, false},
                                         CmykCase{"AdobeYcck", true, true, false},
                                         CmykCase{"PlainCmykWithoutAdobeMarker", false, false, false},
                                         CmykCase{"AdobeCmykOnEightBitDisplay", false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the sink's failures reach the caller ----------------------------------------------------

struct FailingSink final : core::ByteSink {
    explicit FailingSink(int writesBeforeFailure) : writesBeforeFailure(writesBeforeFailure) {}
    int writesBeforeFailure;
    void writeAt(std::uint64_t, const std::uint8_t*, std::size_t) override {
        // The count is compared before it is lowered: 0 fails the first write and 3 the fourth.
        // After the throw it is negative, so a later write would not fail again.
        if (writesBeforeFailure-- == 0) throw std::runtime_error("disk full");
    }
};

TEST(JpegToBmp, SinkFailureMidImagePassesThroughToTheCaller) {
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(40, 100, 3));
    // The conversion must make at least four writes for the last value to take effect; with fewer,
    // the call returns and the test reports it.
    for (int failingWrite : {0, 1, 3}) {
        core_test::MemorySource source(jpeg);
        FailingSink sink(failingWrite);
        try {
            core::convertJpegToBmp(source, false, [&]() -> core::ByteSink& { return sink; });
            ADD_FAILURE() << "write " << failingWrite << " did not fail the conversion";
        } catch (const std::runtime_error& e) {
            // The text is compared because another exception type derived from runtime_error would
            // be caught here too.
            EXPECT_EQ(std::string(e.what()), "disk full") << "write " << failingWrite;
        }
    }
}

}  // namespace

// --- the twin's size told from the header --------------------------------------------------

struct TwinSizeCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int components;
    bool eightBitDisplay;
};

void PrintTo(const TwinSizeCase& c, std::ostream* out) {
    *out << c.name;
}

class TwinSize : public testing::TestWithParam<TwinSizeCase> {};

// The disk check before a conversion relies on it: a twin may be smaller, never larger.
TEST_P(TwinSize, CoversWhatTheConversionWritesAndIsExactForColour) {
    const TwinSizeCase& c = GetParam();
    const auto jpeg = core_test::encodeJpeg(core_test::photoLikeImage(c.width, c.height, c.components), {});
    // The size is read from a source of its own, so the conversion below still starts at the first
    // byte.
    core_test::MemorySource header(jpeg);
    const std::uint64_t told = core::bmpTwinSize(header);
    const std::size_t written = core_test::convertInMemory(jpeg, c.eightBitDisplay).size();
    EXPECT_GE(told, written);
    const std::uint64_t colourSize = 54 + std::uint64_t{(c.width * 3 + 3) / 4 * 4} * c.height;
    // The size told is the larger of the colour and the full palette layout, as the header alone
    // does not settle which is written. For the 3 by 2 grey picture, colour gives 54 + 12 * 2 = 78
    // and the palette 998 + 4 * 2 = 1006, so 1006 is told.
    EXPECT_EQ(told, std::max<std::uint64_t>(colourSize, 54 + 236 * 4 + std::uint64_t{(c.width + 3) / 4 * 4} * c.height));
    // A palette may have fewer than 236 entries, so only a 24-bit result can be held to the exact
    // size.
    if (c.components == 3 && !c.eightBitDisplay) {
        EXPECT_EQ(told, written);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TwinSize,
                         testing::Values(TwinSizeCase{"ColourWithPaddedRows", 301, 77, 3, false},
                                         TwinSizeCase{"ColourOnEightBitDisplay", 301, 77, 3, true},
                                         TwinSizeCase{"Grey", 99, 41, 1, false},
                                         TwinSizeCase{"TinyGreyWhoseColourTableOutweighsItsRows", 3, 2, 1, false}),
                         [](const testing::TestParamInfo<TwinSizeCase>& info) { return std::string(info.param.name); });
