/*
 * Small bitmaps are built in memory, written to the temp folder and loaded back through
 * winui::loadPicture, then compared pixel by pixel or expected to be refused. The recipe functions
 * describe one storage format each, buildBmp turns a recipe into file bytes, writeTempFile puts
 * them on disk, and pixelsOf reads the loaded bitmap back in one common form. Broken files are
 * checked twice: for the exception the loader throws, and for the text the user sees in the error
 * box. The last test covers a read that fails midway, using a named pipe and a second thread.
 */
#include "bmp_fixtures.h"
#include "recording_dialogs.h"

#include "winui/application.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/form.h"
#include "winui/handles.h"
#include "winui/image.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using core_test::BmpRecipe;
using core_test::buildBmp;
using core_test::uncompressedBmp;
using Bytes = std::vector<std::uint8_t>;

// Written as 0xRRGGBB, the form pixelsOf returns, so expected and loaded pixels compare directly.
constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;

// GetTempPathA ends the folder with a backslash, so the name can follow without a separator.
std::string tempPath(const std::string& name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

std::string writeTempFile(const std::string& name, const Bytes& bytes) {
    const std::string path = tempPath(name);
    // The string is built from the whole byte range, so zero bytes inside the picture are written
    // too.
    winui::writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// The bitmap's colours as 0xRRGGBB, rows from the top.
std::vector<std::vector<std::uint32_t>> pixelsOf(HBITMAP bitmap) {
    BITMAP size{};
    GetObjectW(bitmap, sizeof size, &size);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.bmWidth;
    // A negative height asks GetDIBits for the top row first; with a positive one the rows would
    // come back bottom up.
    info.bmiHeader.biHeight = -size.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel, rows need no padding, so width times height entries hold the whole
    // picture.
    std::vector<std::uint32_t> bits(std::size_t(size.bmWidth) * size.bmHeight);
    HDC screen = GetDC(nullptr);
    winui::ScopeGuard releaseScreen([screen] { ReleaseDC(nullptr, screen); });
    EXPECT_EQ(GetDIBits(screen, bitmap, 0, size.bmHeight, bits.data(), &info, DIB_RGB_COLORS), size.bmHeight);
    std::vector<std::vector<std::uint32_t>> pixels;
    for (int y = 0; y < size.bmHeight; ++y) {
        pixels.emplace_back(bits.begin() + std::size_t(y) * size.bmWidth, bits.begin() + std::size_t(y + 1) * size.bmWidth);
        // GDI leaves the top byte of a 32-bit BI_RGB pixel without meaning, so it is cleared
        // before the comparison.
        for (std::uint32_t& pixel : pixels.back()) pixel &= 0xFFFFFF;
    }
    return pixels;
}

// Indexed pictures below use these four colours at indexes 1 to 4.
BmpRecipe withColours(BmpRecipe recipe) {
    recipe.palette[1] = red;
    recipe.palette[2] = green;
    recipe.palette[3] = blue;
    recipe.palette[4] = white;
    return recipe;
}

BmpRecipe coreHeader8Bit() {
    // The header size of 12 selects the OS/2 core header. Each row has two index bytes and two of
    // padding to reach a multiple of four: 1, 2 is red, green at the bottom and 3, 4 is blue,
    // white at the top.
    BmpRecipe recipe = withColours(uncompressedBmp(12, 8, 2, 2));
    recipe.pixels = {1, 2, 0, 0, 3, 4, 0, 0};  // bottom row first
    return recipe;
}

BmpRecipe rle8() {
    BmpRecipe recipe = withColours(uncompressedBmp(40, 8, 4, 2));
    recipe.compression = 1;
    // 4, 1 repeats index 1 four times and 0, 0 ends the row. 0, 3 announces three literal indexes
    // 2, 3, 2, and a zero pads them to an even length. 1, 4 adds one white pixel, and 0, 1 ends
    // the bitmap.
    recipe.pixels = {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 4, 0, 1};  // bottom row: a run; top row: absolute, then a run
    recipe.imageSize = static_cast<std::uint32_t>(recipe.pixels.size());
    return recipe;
}

BmpRecipe rle4() {
    BmpRecipe recipe = withColours(uncompressedBmp(40, 4, 4, 2));
    recipe.compression = 2;
    // Each half byte is an index. 4, 0x12 alternates 1 and 2 over four pixels, giving red, green,
    // red, green. 0, 4 then takes four literal indexes from 0x34, 0x21: blue, white, green, red.
    // Those two bytes are already an even length, so no padding follows.
    recipe.pixels = {4, 0x12, 0, 0, 0, 4, 0x34, 0x21, 0, 1};
    recipe.imageSize = static_cast<std::uint32_t>(recipe.pixels.size());
    return recipe;
}

BmpRecipe topDown24Bit() {
    // The negative height marks the rows as stored from the top. Pixels are blue, green, red, so
    // 0, 0, 0xFF is red, and each 6-byte row is padded to 8.
    BmpRecipe recipe = uncompressedBmp(40, 24, 2, -2);
    recipe.pixels = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};  // top row first
    return recipe;
}

BmpRecipe v5Bitfields565() {
    BmpRecipe recipe = uncompressedBmp(124, 16, 2, 2);
    recipe.compression = 3;
    // The masks pick red, green and blue out of each 16-bit pixel, with no alpha. Pixels are
    // little-endian: 0x00, 0xF8 is 0xF800, full red, which must come back widened to 0xFF0000.
    recipe.masks = {0xF800, 0x07E0, 0x001F, 0};
    recipe.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};  // bottom row first
    return recipe;
}

TEST(PictureLoading, DrawsEveryKindOfBmpAsStored) {
    struct Case {
        const char* name;
        BmpRecipe recipe;
        std::vector<std::vector<std::uint32_t>> pixels;  // rows from the top
    } cases[] = {
        {"OS/2 core header, 8 bits", coreHeader8Bit(), {{blue, white}, {red, green}}},
        {"RLE8", rle8(), {{green, blue, green, white}, {red, red, red, red}}},
        {"RLE4", rle4(), {{blue, white, green, red}, {red, green, red, green}}},
        {"top-down, 24 bits", topDown24Bit(), {{red, green}, {blue, white}}},
        {"V5 header, 5-6-5 bitfields", v5Bitfields565(), {{blue, white}, {red, green}}},
    };
    for (const Case& c : cases) {
        const std::string path = writeTempFile("picture.bmp", buildBmp(c.recipe));
        // The GdiObject owns the bitmap and frees it at the end of each pass.
        winui::GdiObject bitmap(winui::loadPicture(path));
        ASSERT_TRUE(bitmap) << c.name;
        EXPECT_EQ(pixelsOf(static_cast<HBITMAP>(bitmap.get())), c.pixels) << c.name;
        DeleteFileA(path.c_str());
    }
}

TEST(PictureLoading, FilesCutOffOrLyingAreNotValidBitmaps) {
    const struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"last row byte missing", [] {
             // A row takes 64 * 3 = 192 bytes, already a multiple of four, so the lost byte is
             // part of a pixel and not padding.
             Bytes bytes = buildBmp(uncompressedBmp(40, 24, 64, 64));
             bytes.pop_back();
             return bytes;
         }()},
        {"RLE8 cut before its end of bitmap", [] {
             Bytes bytes = buildBmp(rle8());
             // The two bytes removed are the 0, 1 that closes the RLE data.
             bytes.resize(bytes.size() - 2);
             return bytes;
         }()},
        {"OS/2 colour table cut off", [] {
             Bytes bytes = buildBmp(coreHeader8Bit());
             // 14 bytes of file header and 12 of core header are followed by just 100 bytes of a
             // colour table that takes 256 * 3 = 768 at 8 bits.
             bytes.resize(14 + 12 + 100);
             return bytes;
         }()},
        {"picture larger than the file", [] {
             BmpRecipe recipe = uncompressedBmp(40, 24, 2, 2);
             // The size is raised after the recipe was made for 2 by 2 pixels, so the header
             // promises 4000 * 4000 * 3 = 48,000,000 bytes.
             recipe.width = 4000;
             recipe.height = 4000;
             return buildBmp(recipe);
         }()},
    };
    for (const Case& c : cases) {
        const std::string path = writeTempFile("broken.bmp", c.bytes);
        try {
            // Should the load succeed, the bitmap is freed before the failure is recorded, and the
            // loop goes on to the next case.
            DeleteObject(winui::loadPicture(path));
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const winui::Error& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid") << c.name;
        }
        DeleteFileA(path.c_str());
    }
}

TEST(PictureLoading, ARefusedFileReachesTheErrorBox) {
    // Forgets boxes recorded earlier, so the list compared below holds this test's error alone.
    testing_support::dialogs().clear();
    winui::Form form{winui::FormCreateArgs{.caption = L"Test", .clientWidth = 300, .clientHeight = 200}};
    winui::Image image(form.handle(), {0, 0, 100, 100});
    Bytes cut = buildBmp(topDown24Bit());
    // The byte removed here is padding, as the last row ends in two filler bytes; the file is
    // refused all the same.
    cut.pop_back();
    const std::string path = writeTempFile("cut.bmp", cut);
    // guard has to turn the exception into an error box. The box's text ends in a full stop that
    // the exception's own text lacks.
    winui::Application::instance().guard([&] { image.loadFromFile(path); });
    EXPECT_EQ(testing_support::dialogs().errors(), (std::vector<std::wstring>{L"Bitmap image is not valid."}));
    DeleteFileA(path.c_str());
}

// Wine does not refuse reads of a region another handle has locked, so the failure comes
// from a pipe whose writer goes away after sending part of the data.
TEST(Files, ReadFailingPartWayRaisesInsteadOfGivingPartOfTheData) {
    const std::string path = "\\\\.\\pipe\\muralis_part_way";
    winui::KernelHandle pipe(
        CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe);
    DWORD written = 0;
    // Connecting and writing both wait for the reader, so they run on a thread of their own while
    // the test reads. With a 4096-byte pipe buffer, the 100000 bytes cannot simply be left behind
    // in one go.
    std::thread writer([&] {
        ConnectNamedPipe(pipe.get(), nullptr);
        const std::string part(100000, 'x');
        WriteFile(pipe.get(), part.data(), static_cast<DWORD>(part.size()), &written, nullptr);
        FlushFileBuffers(pipe.get());  // returns once the reader has taken it all
        // Closing the server end makes the reader's next read fail. Doing so before the flush
        // could discard data not yet read.
        pipe.reset();
    });
    try {
        const std::string bytes = winui::readFileBytes(path);
        ADD_FAILURE() << "read " << bytes.size() << " bytes";
    } catch (const winui::Error& e) {
        const std::string expected = "Cannot read file \"" + path + "\". ";
        // The beginning alone is compared, because the system's message after it depends on the
        // language of Windows.
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
        EXPECT_GT(std::string(e.what()).size(), expected.size()) << "the system's message follows";
    }
    // The thread fills in written, so it may be read only after the join.
    writer.join();
    EXPECT_EQ(written, 100000u) << "the failure came after part of the data";
}

}  // namespace
