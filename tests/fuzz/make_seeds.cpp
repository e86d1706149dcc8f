// Writes the binary seeds of the picture targets, small real files the tests also use:
//   fuzz_seeds <corpus folder>
// It fills <corpus folder>/jpeg_to_bmp and <corpus folder>/bmp_validation. The seeds are
// committed, so this runs only when they are to be made anew.
#include "bmp_fixtures.h"
#include "jpeg_fixtures.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core_test::BmpRecipe;
using core_test::JpegEncoding;
using Bytes = std::vector<std::uint8_t>;

// The folder must already exist, since an ofstream creates files but no folders; main makes both
// first. A file of the same name is replaced. Binary mode keeps a 0x0A byte from turning into CR
// LF on Windows, and the temporary stream closes at the end of the statement, which flushes it.
void write(const fs::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The table below fills these members by position, so their order matters. Rows that leave out the
// last two get no 256-colour display and unlimited reads.
struct JpegSeed {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int components;
    JpegEncoding encoding;
    bool eightBitDisplay = false;
    // Only seven bits of the flag byte are left for this value, hence the upper limit.
    std::uint8_t largestRead = 0;  // 1..127; 0 reads all there is
};

// The jpeg_to_bmp target reads a flag byte before the JPEG: its lowest bit is the
// 256-colour display, the others the largest read of the source.
void writeJpegSeeds(const fs::path& folder) {
    const JpegSeed seeds[] = {
        {"rgb_420", 17, 9, 3, {.quality = 50}},
        {"rgb_444_8bit", 8, 8, 3, {.quality = 50, .lumaHorizontalSampling = 1, .lumaVerticalSampling = 1}, true},
        {"rgb_422_progressive", 19, 11, 3, {.quality = 60, .progressive = true, .lumaVerticalSampling = 1}},
        {"grey", 13, 7, 1, {.quality = 50}},
        {"grey_progressive_8bit", 9, 17, 1, {.quality = 50, .progressive = true}, true},
        {"cmyk_adobe", 7, 5, 4, {.quality = 50, .lumaHorizontalSampling = 1, .lumaVerticalSampling = 1}},
        {"ycck_plain", 6, 6, 4, {.quality = 50, .ycck = true, .adobeMarker = false}},
        {"rgb_comment", 4, 4, 3, {.quality = 30, .commentBytes = 20}},
        {"rgb_420_bytewise", 16, 16, 3, {.quality = 50}, false, 1},
        {"grey_in_pieces_8bit", 8, 9, 1, {.quality = 50, .commentBytes = 40}, true, 37},
    };
    for (const JpegSeed& seed : seeds) {
        const Bytes jpeg = core_test::encodeJpeg(
            core_test::photoLikeImage(seed.width, seed.height, seed.components), seed.encoding);
        // The shift puts the read size above the display bit: 37 with the 256-colour display gives
        // 37 * 2 + 1 = 75, and 1 without it gives 2. At most 127 * 2 + 1 = 255 fits the byte; from
        // 128 on the cast would drop the top bit.
        Bytes input{static_cast<std::uint8_t>(seed.largestRead << 1 | (seed.eightBitDisplay ? 1 : 0))};
        input.insert(input.end(), jpeg.begin(), jpeg.end());
        write(folder / (std::string(seed.name) + ".jpg"), input);
        // A progressive seed gets a second file that ends early. The flag byte counts towards the
        // two thirds, and the division rounds down: 100 bytes leave 66. The whole seed has to be
        // written before this, as the input is shortened in place.
        if (seed.encoding.progressive) {
            input.resize(input.size() * 2 / 3);
            write(folder / (std::string(seed.name) + "_cut.jpg"), input);
        }
    }
    // A few hundred bytes that ask the decoder for more memory than one picture may take.
    Bytes huge{0};
    const Bytes header = core_test::hugeProgressiveHeader();
    // The flag byte 0 already in front means no 256-colour display and reads of any size.
    huge.insert(huge.end(), header.begin(), header.end());
    write(folder / "progressive_20000_square_cut.jpg", huge);
}

// Works on its own copy and returns it, so a changed recipe can stand as one expression inside a
// table.
BmpRecipe with(BmpRecipe recipe, auto change) {
    change(recipe);
    return recipe;
}

BmpRecipe rle(std::uint16_t bitsPerPixel, Bytes stream) {
    return with(core_test::uncompressedBmp(40, bitsPerPixel, 4, 2), [&](BmpRecipe& s) {
        // BMP numbers its run-length compressions 1 for 8 bits per pixel and 2 for 4, so only
        // these two depths make sense here.
        s.compression = bitsPerPixel == 8 ? 1 : 2;
        s.pixels = std::move(stream);
        // Counted from the recipe's pixels because the stream has been moved from by now; the rle8
        // seed gives 16.
        s.imageSize = static_cast<std::uint32_t>(s.pixels.size());
    });
}

BmpRecipe bitfields(std::uint32_t headerSize, std::uint16_t bitsPerPixel, std::vector<std::uint32_t> masks) {
    return with(core_test::uncompressedBmp(headerSize, bitsPerPixel, 3, 2), [&](BmpRecipe& s) {
        // Compression 3 tells a BMP reader to take the channels from the masks, listed as red,
        // green, blue and, if there is a fourth, alpha.
        s.compression = 3;
        s.masks = std::move(masks);
    });
}

void writeBmpSeeds(const fs::path& folder) {
    using core_test::uncompressedBmp;
    const std::pair<const char*, BmpRecipe> seeds[] = {
        {"core_1bit", uncompressedBmp(12, 1, 5, 3)},
        {"core_24bit", uncompressedBmp(12, 24, 3, 2)},
        {"info_4bit", uncompressedBmp(40, 4, 5, 3)},
        {"info_8bit_few_colours", with(uncompressedBmp(40, 8, 4, 2), [](BmpRecipe& s) {
             // The count in the header and the palette's length change together, so the file holds
             // as many entries as it declares.
             s.coloursUsed = 3;
             s.palette.resize(3);
         })},
        {"info_16bit", uncompressedBmp(40, 16, 3, 2)},
        {"info_24bit_top_down", uncompressedBmp(40, 24, 3, -2)},
        {"info_32bit_gap", with(uncompressedBmp(40, 32, 2, 2), [](BmpRecipe& s) { s.gapBeforePixels = 6; })},
        {"info_bitfields_16", bitfields(40, 16, {0xF800, 0x07E0, 0x001F})},
        {"v3_bitfields_32", bitfields(56, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
        {"v5_8bit", uncompressedBmp(124, 8, 2, 2)},
        {"rle8_runs_delta", rle(8, {4, 7, 0, 2, 1, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1})},
        {"rle4_absolute", rle(4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 4, 0x66, 0, 1})},
    };
    // Unlike the JPEG seeds, these files start with the BMP itself, with no flag byte.
    for (const auto& [name, recipe] : seeds) write(folder / (std::string(name) + ".bmp"), core_test::buildBmp(recipe));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path corpus = argv[1];
    // Folders that already exist are no error, so a repeated run overwrites the seeds and leaves
    // other files in place.
    fs::create_directories(corpus / "jpeg_to_bmp");
    fs::create_directories(corpus / "bmp_validation");
    writeJpegSeeds(corpus / "jpeg_to_bmp");
    writeBmpSeeds(corpus / "bmp_validation");
    return 0;
}
