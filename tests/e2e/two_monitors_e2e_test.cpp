// The wallpaper program on two monitors side by side, as Wine reports them under the X
// server scripts/display starts with MURALIS_DISPLAY_KIND=two-monitors (the ctest
// wallchanger_monitors_e2e): Wine has no desktop wallpaper object, so the program composes
// one tiled picture of the virtual screen, read back here.
#include "image_fixtures.h"
#include "polling.h"
#include "program_folder.h"
#include "running_program.h"
#include "shared_state.h"
#include "window_probe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const RegistryValue kWallpaper{HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper"};
const RegistryValue kTileWallpaper{HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"TileWallPaper"};
const RegistryValue kWallpaperStyle{HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"WallpaperStyle"};
// The test points this value at an empty folder of its own before it starts the program.
const RegistryValue kDesktopFolder{HKEY_CURRENT_USER,
                                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", L"Desktop"};

// A callback of the system's calling convention (stdcall on 32-bit Windows), which no
// lambda converts to.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    reinterpret_cast<std::vector<RECT>*>(list)->push_back(info.rcMonitor);
    // FALSE would end the enumeration after the first monitor.
    return TRUE;
}

std::vector<RECT> monitors() {
    std::vector<RECT> found;
    // The callback runs before this call returns, so a pointer to the local vector is good for as
    // long as it is used.
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A picture of one colour, 4:3 like both monitors, so that fill shows all of it.
void writeSolidBmp(const fs::path& file, Rgb colour) {
    const int width = 40;
    const int height = 30;
    // BMP rows are padded to a multiple of 4 bytes. 40 * 3 = 120 needs no padding; a width of 41
    // would.
    const int stride = width * 3;
    std::string bytes(54 + std::size_t(stride) * height, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        // Low byte first, as BMP stores its numbers: the file size, 54 + 120 * 30 = 3654 (0x0E46),
        // becomes 46 0E 00 00.
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(bytes.size()));
    // Pixels follow the 14-byte file header and the 40-byte info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    // Planes and bits per pixel are 16-bit fields; their high bytes are already zero from the
    // fill.
    bytes[26] = 1;
    bytes[28] = 24;
    for (std::size_t at = 54; at < bytes.size(); at += 3) {
        bytes[at] = char(colour.b);
        bytes[at + 1] = char(colour.g);
        bytes[at + 2] = char(colour.r);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete on
    // return.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The composed picture as the system tiles it from the screen's 0,0.
Rgb tiledAt(const std::string& bmp, const BmpHeader& header, int x, int y) {
    // The remainder keeps the sign of x, so the width is added and the remainder taken again: at
    // width 1824, x = -1 gives -1, then 1823, the last column of the tile to the left.
    const int column = ((x % header.width) + header.width) % header.width;
    const int row = ((y % header.height) + header.height) % header.height;
    // Rounds the row up to 4 bytes: 1824 pixels take 5472 bytes as they are, while 41 pixels would
    // go from 123 to 124.
    const std::size_t stride = (std::size_t(header.width) * 3 + 3) / 4 * 4;
    // Rows are stored bottom-up, which holds for a positive height: at height 768, row 0 is the
    // last one stored, number 767.
    const std::size_t at = header.pixelOffset + std::size_t(header.height - 1 - row) * stride + std::size_t(column) * 3;
    // Bytes lie as blue, green, red. at() throws on a truncated file instead of reading past its
    // end.
    return {static_cast<unsigned char>(bmp.at(at + 2)), static_cast<unsigned char>(bmp.at(at + 1)),
            static_cast<unsigned char>(bmp.at(at))};
}

std::string text(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

TEST(TwoMonitors, TheComposedTiledWallpaperShowsEachMonitorItsOwnPicture) {
    const std::vector<RECT> found = monitors();
    ASSERT_EQ(found.size(), 2u) << "this test needs the two-monitor display of scripts/display";
    // 1024 + 800 across; the height is that of the taller monitor, 768 against 600.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1824);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 768);
    ASSERT_TRUE(waitForNoRunningCopy(30000));

    // Locals go in reverse order: the program object first, then the folder, then these backups.
    // Keep them declared before the program.
    RegistryValueBackup wallpaperBackup{kWallpaper};
    RegistryValueBackup tileBackup{kTileWallpaper};
    RegistryValueBackup styleBackup{kWallpaperStyle};
    RegistryValueBackup desktopBackup{kDesktopFolder};
    ProgramFolder folder;
    fs::create_directory(folder.path() / L"Desktop");
    writeText(kDesktopFolder, (folder.path() / L"Desktop").wstring());
    const Rgb colours[] = {{200, 40, 40}, {40, 160, 60}, {50, 70, 220}};
    for (int n = 0; n < 3; ++n) writeSolidBmp(folder.prepare(L"Pic\\pic" + std::to_wstring(n) + L".bmp"), colours[n]);
    std::ofstream(folder.path() / L"Set.ini") << "[userinfo]\r\nTimer=600000\r\nPerMonitor=1\r\nFitMode=fill\r\n";

    RunningProgram program(folder.executable(), folder.path());
    HWND form = program.waitForMainWindow(20000);
    ASSERT_NE(form, nullptr);
    // Shown once its start-up, the scan included, is over.
    ASSERT_TRUE(waitUntil(20s, [&] { return IsWindowVisible(form) != FALSE; }));
    HWND fileList = findDescendant(form, L"ListBox");
    ASSERT_NE(fileList, nullptr);
    const std::vector<std::wstring> items = listBoxItems(fileList);
    ASSERT_EQ(items.size(), 3u);
    // Takes the digit before the four characters of ".bmp": in "pic2.bmp" it is index 8 - 5 = 3,
    // '2', so colours[2]. Going by name keeps the test free of the order in which the list shows
    // the pictures.
    const auto colourOf = [&](const std::wstring& item) { return colours[item[item.size() - 5] - L'0']; };

    // A click on the third item: the primary monitor takes it, the second monitor the
    // generator's first draw (0 for any count: the first item).
    SendMessageW(fileList, LB_SETCARETINDEX, 2, FALSE);
    // Moving the caret by message does not make the list box notify its parent, so the
    // notification a click would cause is sent by hand, with the control's id in the low word and
    // the code in the high word.
    SendMessageW(GetParent(fileList), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(fileList), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(fileList));
    const std::wstring composed = folder.withBackslash() + L"Monitors.bmp";
    // The registry value is the sign that the picture is ready, so the file is read only after
    // this wait.
    ASSERT_TRUE(waitUntil(10s, [&] { return readText(kWallpaper) == composed; }))
        << "the wallpaper is " << fs::path(readText(kWallpaper).value_or(L"(absent)")).string();
    EXPECT_EQ(readText(kTileWallpaper), std::optional<std::wstring>(L"1"));
    EXPECT_EQ(readText(kWallpaperStyle), std::optional<std::wstring>(L"0"));

    const std::string bmp = readFileBytes(composed);
    const BmpHeader header = readBmpHeader(bmp);
    ASSERT_EQ(header.width, 1824);
    ASSERT_EQ(header.height, 768);
    ASSERT_EQ(header.bitsPerPixel, 24);
    const COLORREF desktop = GetSysColor(COLOR_DESKTOP);
    const Rgb desktopColour{GetRValue(desktop), GetGValue(desktop), GetBValue(desktop)};
    const Rgb primary = colourOf(items[2]);
    const Rgb second = colourOf(items[0]);
    struct Probe {
        int x, y;
        Rgb expected;
    };
    // Corners and an inner point of each monitor, so that a seam off by one pixel shows: x = 1023
    // is the primary's last column and 1024 the second's first. The second monitor ends at row
    // 599; from row 600 down, the strip below it belongs to no monitor and must hold the desktop
    // colour.
    const Probe probes[] = {{0, 0, primary},       {1023, 767, primary}, {512, 384, primary},
                            {1024, 0, second},     {1823, 599, second},  {1400, 300, second},
                            {1024, 600, desktopColour}, {1823, 767, desktopColour}};
    for (const Probe& p : probes) {
        const Rgb got = tiledAt(bmp, header, p.x, p.y);
        EXPECT_TRUE(got.r == p.expected.r && got.g == p.expected.g && got.b == p.expected.b)
            << "at " << p.x << "," << p.y << ": " << text(got) << ", expected " << text(p.expected);
    }
    EXPECT_EQ(program.close(10000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace e2e
