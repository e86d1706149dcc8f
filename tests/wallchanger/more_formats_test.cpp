#include "program_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::ProgramFixture;

// 3x2 pictures of one colour, #3366CC: a palette PNG, a lossless WebP and a GIF, as small
// as their encoders make them.
const std::string png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02\x01\x03\x00"
    "\x00\x00\xa7\xba\xf4\x59\x00\x00\x00\x03\x50\x4c\x54\x45\x33\x66\xcc\x20\x22\x24\xa9\x00\x00\x00\x0c\x49\x44"
    "\x41\x54\x08\xd7\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01\x27\x34\x27\x0a\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    84);
const std::string webp(
    "\x52\x49\x46\x46\x1e\x00\x00\x00\x57\x45\x42\x50\x56\x50\x38\x4c\x11\x00\x00\x00\x2f\x02\x40\x00\x00\x07\x50"
    "\xb3\xce\x94\xb9\xff\x81\x88\xe8\x7f\x00\x00",
    38);
const std::string gif(
    "\x47\x49\x46\x38\x39\x61\x03\x00\x02\x00\xf0\x00\x00\x33\x66\xcc\x00\x00\x00\x21\xf9\x04\x00\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x02\x84\x5f\x00\x3b",
    43);

std::string lowered(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return path;
}

// The twin's pixel at the top left, as B, G, R.
std::string firstPixel(const std::string& bmp) {
    const std::uint32_t pixelOffset = static_cast<std::uint8_t>(bmp[10]) | static_cast<std::uint8_t>(bmp[11]) << 8;
    const std::uint32_t stride = 12;  // 3 pixels of 3 bytes, padded to 4
    return bmp.substr(pixelOffset + stride, 3);  // the top row comes last of two
}

// The program's first scan (the Pic folder) with the setting as Set.ini holds it: on, each
// PNG, WebP and GIF gets its twin, listed in walk order with the JPEG's, whatever the case
// of its extension; off (or missing), they are neither converted nor listed.
TEST(MoreFormats, TheScanConvertsAndListsThemOnlyWhenTheSettingIsOn) {
    struct Case {
        const char* name;
        const char* ini;
        bool converted;
    } cases[] = {
        {"on", "[userinfo]\r\nMoreFormats=1\r\n", true},
        {"off", "[userinfo]\r\nMoreFormats=0\r\n", false},
        {"missing", "[userinfo]\r\nTimer=25000\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFixture program;
        program.writeFile("Set.ini", c.ini);
        program.makeFolder("Pic");
        program.writeFile("Pic\\a.png", png);
        program.writeFile("Pic\\B.WebP", webp);
        program.writeFile("Pic\\c.GIF", gif);
        program.writeJpeg("Pic\\d.jpg");
        program.writeFile("Pic\\notes.txt", "not a picture");
        TForm1& form = program.start();

        // A twin's path is the picture's, lower-cased whole (the folder too), as for a JPEG.
        std::vector<std::string> expected;
        if (c.converted)
            for (const char* twin : {"Pic\\a.bmp", "Pic\\b.bmp", "Pic\\c.bmp"}) expected.push_back(lowered(program.path(twin)));
        expected.push_back(lowered(program.path("Pic\\d.bmp")));
        // In the folder's own order, which the file system chooses.
        std::vector<std::string> listed = form.FileList.items();
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(form.CheckBoxMoreFormats.checked(), c.converted);
        for (const char* twin : {"Pic\\a.bmp", "Pic\\b.bmp", "Pic\\c.bmp"}) {
            const auto bmp = program.readFile(twin);
            ASSERT_EQ(bmp.has_value(), c.converted) << twin;
            if (bmp) {
                EXPECT_EQ(firstPixel(*bmp), std::string("\xcc\x66\x33", 3)) << twin;
            }
        }
    }
}

// The check box is saved with the period by the same button; turned off again, it is saved
// as off. Never turned on, the file holds the period alone (the commands' tests).
TEST(MoreFormats, TheSaveButtonWritesTheSetting) {
    ProgramFixture program;
    TForm1& form = program.start();
    EXPECT_FALSE(form.CheckBoxMoreFormats.checked());
    form.CheckBoxMoreFormats.setChecked(true);
    form.Button10.click();
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=25000\r\nMoreFormats=1\r\n");
    form.CheckBoxMoreFormats.setChecked(false);
    form.Button10.click();
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=25000\r\nMoreFormats=0\r\n");
}

}  // namespace
