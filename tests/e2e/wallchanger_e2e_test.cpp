/*
 * Runs the wallpaper program as a process of its own and checks it from outside, through its
 * windows, the registry and the files in its folder. The fixture waits for other copies to end,
 * then gives the registry values a known start and moves the desktop folder into the test's
 * program folder. Where a test needs pictures, putPictures writes them before the start and
 * returns the list entries to expect. The tests share registry values and the program's
 * single-copy rule, so they cannot run side by side on one machine.
 */
#include "build_paths.h"
#include "image_fixtures.h"
#include "polling.h"
#include "program_folder.h"
#include "running_program.h"
#include "shared_state.h"
#include "shell_link.h"
#include "window_probe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const RegistryValue kAutostart{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"Muralis"};
const RegistryValue kWallpaper{HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper"};
const RegistryValue kTileWallpaper{HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"TileWallPaper"};
const RegistryValue kDesktopFolder{HKEY_CURRENT_USER,
                                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", L"Desktop"};

// What the desktop shows before the program is started, so that any change is its own.
const std::wstring kWallpaperBefore = L"C:\\wallpaper before the program.bmp";

const DWORD kStartTimeoutMs = 20000;
const DWORD kCloseTimeoutMs = 10000;

// Changes A to Z and leaves other letters alone, accented ones included; expected paths are
// compared as exact text, so a wider lower-casing would give different strings.
std::wstring lowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// The names in a folder as they are on disk, letter case included.
std::set<std::wstring> namesIn(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The twin stays in the picture's folder under a lower-case name of its own: Pic\Photo.JPG gives
// Pic\photo.bmp.
struct JpegFixture {
    const wchar_t* relativePath;  // below the program folder
    int width;
    int height;
    const wchar_t* twinName;  // the converted BMP's name on disk
};

// Pictures in two sibling folders and one folder deeper, so that breadth first and depth
// first walks list them in different orders. Odd widths give BMP rows with padding.
const JpegFixture kJpegs[] = {
    {L"Pic\\Photo.JPG", 48, 32, L"photo.bmp"},
    {L"Pic\\Autumn\\Scan.Jpg", 37, 21, L"scan.bmp"},
    {L"Pic\\Autumn\\Deep\\Inner.jpg", 19, 40, L"inner.bmp"},
};

struct BmpFixture {
    const wchar_t* relativePath;
    int width;
    int height;
};

const BmpFixture kBmps[] = {
    {L"Pic\\Existing.bmp", 5, 3},
    {L"Pic\\Winter\\snow.bmp", 6, 4},
    // Already the twin of Twin.jpg below: the JPEG is not converted again.
    {L"Pic\\Autumn\\twin.bmp", 3, 3},
};

// Its twin differs in letter case as well as extension. It gets no expected entry of its own,
// since the twin's entry in kBmps already stands for it.
const wchar_t* const kJpegWithTwin = L"Pic\\Autumn\\Twin.jpg";
// Has no expected entry, so listing it fails as an unexpected item.
const wchar_t* const kNotAPicture = L"Pic\\Winter\\notes.txt";

// An item the pictures folder gives, and the folder whose turn in the walk lists it.
struct ExpectedItem {
    // Compared with letter case, so the lower-cased conversion entry and the same file's name on
    // disk count as two items.
    std::wstring path;
    fs::path folder;  // below the program folder
    // A BMP made during the walk may be met again by its folder's enumeration, which then
    // lists it a second time in the form found on disk, after its conversion entry.
    bool required;
    // The conversion entry that must be listed earlier; empty for required items.
    std::wstring follows;
};

struct ExpectedList {
    std::vector<ExpectedItem> items;

    // The least number of list entries: three conversions and three BMPs make 6, while the
    // optional second listings allow up to 9.
    std::size_t requiredCount() const {
        return static_cast<std::size_t>(
            std::count_if(items.begin(), items.end(), [](const ExpectedItem& item) { return item.required; }));
    }

    // Gives the first match. Where a conversion entry and its second listing have the same text,
    // that is the required one, because putPictures adds it first. The pointer holds as long as
    // `items` is not changed.
    const ExpectedItem* find(const std::wstring& path) const {
        for (const ExpectedItem& item : items)
            if (item.path == path) return &item;
        return nullptr;
    }
};

// Counts path parts below the first: Pic is 0, Pic\Autumn is 1 and Pic\Autumn\Deep is 2.
int depthBelowPic(const fs::path& folder) {
    return static_cast<int>(std::distance(folder.begin(), folder.end())) - 1;
}

// Must run before the program starts, as the pictures are converted and listed during start-up. A
// JPEG of kJpegs yields two entries, the required conversion and the optional second listing; a
// BMP yields one.
ExpectedList putPictures(const ProgramFolder& folder) {
    ExpectedList expected;
    for (const JpegFixture& jpeg : kJpegs) {
        writeGradientJpeg(folder.prepare(jpeg.relativePath), jpeg.width, jpeg.height);
        // The twin is named by the whole path lower-cased, folders included.
        const std::wstring jpegPath = folder.path() / jpeg.relativePath;
        // Cuts four characters, so the extension must be a dot and three letters:
        // Pic\Autumn\Scan.Jpg below the program folder ends as pic\autumn\scan.bmp.
        const std::wstring converted = lowerAscii(jpegPath.substr(0, jpegPath.size() - 4) + L".bmp");
        const fs::path place = fs::path(jpeg.relativePath).parent_path();
        expected.items.push_back({converted, place, true, {}});
        expected.items.push_back({folder.path() / place / jpeg.twinName, place, false, converted});
    }
    for (const BmpFixture& bmp : kBmps) {
        writeGradientBmp(folder.prepare(bmp.relativePath), bmp.width, bmp.height);
        expected.items.push_back({folder.path() / bmp.relativePath, fs::path(bmp.relativePath).parent_path(), true, {}});
    }
    writeGradientJpeg(folder.prepare(kJpegWithTwin), 8, 8);
    std::ofstream(folder.prepare(kNotAPicture)) << "not a picture";
    return expected;
}

void expectGradientTwin(const fs::path& bmpFile, int width, int height) {
    SCOPED_TRACE(bmpFile.string());
    ASSERT_TRUE(fs::exists(bmpFile));
    const std::string bytes = readFileBytes(bmpFile);
    const BmpHeader header = readBmpHeader(bytes);
    // BMP rows are filled up to a multiple of four bytes: a width of 37 takes 111 bytes and is
    // stored in 112, a width of 19 takes 57 and is stored in 60.
    const int stride = (width * 3 + 3) / 4 * 4;
    EXPECT_EQ(header.magic, "BM");
    EXPECT_EQ(header.fileSize, bytes.size());
    // The 54 bytes are the 14-byte file header and the 40-byte info header; 24-bit pixels need no
    // colour table. The 37 by 21 picture comes to 54 + 112 * 21 = 2406 bytes.
    EXPECT_EQ(bytes.size(), 54u + static_cast<std::size_t>(stride) * height);
    EXPECT_EQ(header.pixelOffset, 54u);
    EXPECT_EQ(header.infoSize, 40u);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitsPerPixel, 24);
    EXPECT_EQ(header.compression, 0u);
    // The EXPECT checks above do not stop the function, and the pixel reads below rely on these
    // sizes.
    if (bytes.size() != header.fileSize || header.width != width || header.height != height) return;
    // The corners and the middle tell an upside-down, mirrored or channel-swapped picture.
    const int points[][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}, {width / 2, height / 2}};
    for (const auto& p : points) {
        const Rgb want = gradientAt(p[0], p[1], width, height);
        const Rgb got = bmp24PixelAt(bytes, header, p[0], p[1]);
        // JPEG is lossy, so a channel may be off by up to 24 from the gradient that was written.
        EXPECT_LE(std::abs(got.r - want.r), 24) << "red at " << p[0] << "," << p[1];
        EXPECT_LE(std::abs(got.g - want.g), 24) << "green at " << p[0] << "," << p[1];
        EXPECT_LE(std::abs(got.b - want.b), 24) << "blue at " << p[0] << "," << p[1];
    }
}

// The walk is breadth first: a folder's items come together, in its turn, and no item of a
// deeper folder comes before them. Within a folder the order is the file system's.
void expectListedBreadthFirst(const std::vector<std::wstring>& items, const ExpectedList& expected) {
    std::map<std::wstring, int> listed;
    std::set<fs::path> foldersLeft;
    const ExpectedItem* previous = nullptr;
    for (const std::wstring& item : items) {
        const std::string shown = fs::path(item).string();
        const ExpectedItem* found = expected.find(item);
        if (!found) {
            ADD_FAILURE() << "unexpected item " << shown;
            // An unknown item has no folder to compare, so it leaves `previous` and the counts as
            // they were.
            continue;
        }
        if (!found->required) {
            // Checked against the items counted so far, so a conversion entry further down the
            // list does not satisfy it.
            EXPECT_TRUE(listed.count(found->follows)) << shown << " comes before its conversion entry";
        }
        ++listed[item];
        // A change of folder ends the previous folder's turn. Pic, Autumn, Deep, Winter fails on
        // depth, as 1 follows 2. Autumn, Winter, Autumn stays at depth 1 and is caught by
        // foldersLeft instead.
        if (previous && previous->folder != found->folder) {
            EXPECT_GE(depthBelowPic(found->folder), depthBelowPic(previous->folder))
                << shown << " comes after a deeper folder's image";
            foldersLeft.insert(previous->folder);
            EXPECT_FALSE(foldersLeft.count(found->folder)) << shown << " comes after the walk left its folder";
        }
        previous = found;
    }
    // The same text may stand for two expected items (a path already all lower case).
    std::map<std::wstring, std::pair<int, int>> allowed;
    // Builds the least and greatest count for a path: 1 to 1 for a plain required item, 0 to 1 for
    // a second listing, and 1 to 2 where both have the same text.
    for (const ExpectedItem& item : expected.items) {
        allowed[item.path].first += item.required ? 1 : 0;
        allowed[item.path].second += 1;
    }
    // Goes over the expected paths rather than the listed ones, so a path that was not listed at
    // all is reported too.
    for (const auto& [path, range] : allowed) {
        const int times = listed.count(path) ? listed.at(path) : 0;
        EXPECT_GE(times, range.first) << "missing " << fs::path(path).string();
        EXPECT_LE(times, range.second) << "listed " << times << " times: " << fs::path(path).string();
    }
}

class WallchangerE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the registry writes, since a copy still running could change the same
        // values. When it fails, SetUp returns with the registry untouched and the test body is
        // not run.
        ASSERT_TRUE(waitForNoRunningCopy(30000))
            << "a wallchanger.exe started elsewhere still holds the mutex \"Muralissa\"; close it and run again";
        deleteValue(kAutostart);
        writeText(kWallpaper, kWallpaperBefore);
        // Starts at "1" so that the program's own change to "0" can be seen.
        writeText(kTileWallpaper, L"1");
        // The shortcut goes to a desktop of the test's own, so the user's desktop stays as it was.
        fs::create_directory(desktop);
        writeText(kDesktopFolder, desktop.wstring());
    }

    // An absent value becomes a text that equals no path, so comparisons fail with a readable
    // message.
    std::wstring wallpaper() const { return readText(kWallpaper).value_or(L"(absent)"); }

    // Waits until the started program has finished its start-up and shows its window.
    HWND waitUntilShown(const RunningProgram& program) {
        // The window exists before it is shown, hence two waits, which may take the timeout twice
        // over. The ASSERT macros need a void function, so failures are added by hand and the
        // caller must check for null. A start from the autostart entry keeps the window hidden and
        // cannot use this.
        HWND form = program.waitForMainWindow(kStartTimeoutMs);
        if (!form) {
            ADD_FAILURE() << "no main window within " << kStartTimeoutMs << " ms";
            return nullptr;
        }
        if (!waitUntil(milliseconds(kStartTimeoutMs), [&] { return IsWindowVisible(form) != FALSE; })) {
            ADD_FAILURE() << "the main window was never shown";
            return nullptr;
        }
        return form;
    }

    // As members, the backups are constructed before SetUp changes the values they name.
    RegistryValueBackup autostartBackup{kAutostart};
    RegistryValueBackup wallpaperBackup{kWallpaper};
    RegistryValueBackup tileBackup{kTileWallpaper};
    RegistryValueBackup desktopBackup{kDesktopFolder};
    ProgramFolder folder;
    // Built from `folder`, so it must be declared after it: members are initialised in the order
    // of their declaration.
    const fs::path desktop = folder.path() / L"Desktop";
};

TEST_F(WallchangerE2E, FirstStartConvertsPicturesListsThemBreadthFirstAndPreparesItsFolder) {
    const ExpectedList expected = putPictures(folder);
    const fs::path twin = folder.path() / L"Pic\\Autumn\\twin.bmp";
    // Taken before the start, so that a second conversion of Twin.jpg would show as changed bytes.
    const std::string twinBefore = readFileBytes(twin);

    RunningProgram program(folder.executable(), folder.path());
    HWND form = waitUntilShown(program);
    ASSERT_NE(form, nullptr);

    for (const JpegFixture& jpeg : kJpegs) {
        const fs::path jpegFile = folder.path() / jpeg.relativePath;
        // Windows file lookups normally ignore letter case, so fs::exists alone would also accept
        // Photo.bmp; the names read from the folder tell them apart.
        EXPECT_TRUE(namesIn(jpegFile.parent_path()).count(jpeg.twinName))
            << "no lower-case twin of " << jpegFile.string();
        expectGradientTwin(jpegFile.parent_path() / jpeg.twinName, jpeg.width, jpeg.height);
    }
    EXPECT_EQ(readFileBytes(twin), twinBefore) << "a JPEG with a BMP twin is converted again";
    // The exact set also rules out a BMP made from notes.txt.
    EXPECT_EQ(namesIn(folder.path() / L"Pic\\Winter"), (std::set<std::wstring>{L"notes.txt", L"snow.bmp"}));
    EXPECT_FALSE(fs::exists(folder.path() / L"Filelist.txt"));

    const std::string wallpaperBytes = readFileBytes(folder.path() / L"Wallpaper.BMP");
    // EXPECT_EQ would print both pictures' bytes, some 400 KB each, on a mismatch.
    EXPECT_TRUE(wallpaperBytes == readFileBytes(committedWallpaper())) << "Wallpaper.BMP is not the built-in picture";
    const BmpHeader builtIn = readBmpHeader(wallpaperBytes);
    // 54 bytes of headers and 256 colours of 4 bytes make 1078, and 800 * 500 one-byte pixels
    // bring it to 401078; rows of 800 bytes need no padding.
    EXPECT_EQ(wallpaperBytes.size(), 401078u);
    EXPECT_EQ(builtIn.magic, "BM");
    EXPECT_EQ(builtIn.width, 800);
    EXPECT_EQ(builtIn.height, 500);
    EXPECT_EQ(builtIn.bitsPerPixel, 8);
    EXPECT_EQ(builtIn.pixelOffset, 1078u);
    EXPECT_EQ(builtIn.xPixelsPerMetre, 2834);
    EXPECT_EQ(builtIn.yPixelsPerMetre, 2834);
    // Has to stop the test when the file is missing, because this form of file_size throws then.
    ASSERT_TRUE(fs::exists(folder.path() / L"Set.ini"));
    EXPECT_EQ(fs::file_size(folder.path() / L"Set.ini"), 0u);

    HWND statusBar = findDescendant(form, L"msctls_statusbar32");
    ASSERT_NE(statusBar, nullptr);
    HWND fileList = findDescendant(form, L"ListBox");
    ASSERT_NE(fileList, nullptr);
    const std::vector<std::wstring> items = listBoxItems(fileList);
    expectListedBreadthFirst(items, expected);
    EXPECT_GE(items.size(), expected.requiredCount());
    // The number is taken from the list itself, as second listings make it vary from run to run.
    EXPECT_EQ(textOf(statusBar), L"共有壁纸" + std::to_wstring(items.size()) + L"张");

    // Without an autostart entry the program neither starts rotating nor adds the entry.
    HWND autostartBox = findDescendant(form, L"Button", L"开机自动更换桌面壁纸...");
    ASSERT_NE(autostartBox, nullptr);
    EXPECT_FALSE(isChecked(autostartBox));
    EXPECT_FALSE(readText(kAutostart).has_value());
    EXPECT_EQ(wallpaper(), kWallpaperBefore);

    const fs::path shortcut = desktop / L"Muralshift.lnk";
    ASSERT_TRUE(fs::exists(shortcut)) << shortcut.string();
    EXPECT_EQ(shortcutTarget(shortcut), std::optional<std::wstring>(folder.executable().wstring()));

    EXPECT_EQ(program.close(kCloseTimeoutMs), std::optional<DWORD>(0)) << "closing the window does not end the program";
}

TEST_F(WallchangerE2E, StartButtonShowsTheBuiltInWallpaperAtOnceAndTheFirstListedImageThreeSecondsLater) {
    putPictures(folder);
    RunningProgram program(folder.executable(), folder.path());
    HWND form = waitUntilShown(program);
    ASSERT_NE(form, nullptr);
    HWND startButton = findDescendant(form, L"Button", L"开始");
    HWND stopButton = findDescendant(form, L"Button", L"停止");
    HWND fileList = findDescendant(form, L"ListBox");
    ASSERT_NE(startButton, nullptr);
    ASSERT_NE(stopButton, nullptr);
    ASSERT_NE(fileList, nullptr);
    const std::vector<std::wstring> items = listBoxItems(fileList);
    ASSERT_FALSE(items.empty());
    const std::wstring builtIn = folder.withBackslash() + L"Wallpaper.BMP";

    // Read before the click, because click returns only after the button has handled it; the time
    // spent there belongs to the measured delay.
    const Clock::time_point clicked = Clock::now();
    click(startButton);
    EXPECT_TRUE(waitUntil(2s, [&] { return wallpaper() == builtIn; }))
        << "wallpaper is " << fs::path(wallpaper()).string();
    EXPECT_EQ(readText(kTileWallpaper), std::optional<std::wstring>(L"0"));
    EXPECT_FALSE(IsWindowEnabled(startButton));
    EXPECT_TRUE(IsWindowEnabled(stopButton));

    ASSERT_TRUE(waitUntil(6s, [&] { return wallpaper() != builtIn; }, 20ms))
        << "the built-in wallpaper stays for 6 s after the click";
    const milliseconds changedAfter = elapsedSince(clicked);
    // The front of the list is compared as exact text, so a converted picture appears here under
    // its lower-cased path.
    EXPECT_EQ(wallpaper(), items.front());
    // The range leaves room around the three seconds for timer and polling delays.
    EXPECT_GE(changedAfter, 2500ms);
    EXPECT_LE(changedAfter, 5000ms);
}

TEST_F(WallchangerE2E, SecondCopyLeavesAtOnceAndTheFirstRunsOn) {
    RunningProgram first(folder.executable(), folder.path());
    HWND form = waitUntilShown(first);
    ASSERT_NE(form, nullptr);
    HWND statusBar = findDescendant(form, L"msctls_statusbar32");
    ASSERT_NE(statusBar, nullptr);
    // Kept to show that further starts leave the first copy's window as it was.
    const std::wstring statusBefore = textOf(statusBar);

    // Started again from its own folder, or as another copy unpacked elsewhere.
    ProgramFolder elsewhere;
    const fs::path secondCopies[] = {folder.executable(), elsewhere.executable()};
    for (const fs::path& second : secondCopies) {
        SCOPED_TRACE(second.string());
        RunningProgram copy(second, second.parent_path());
        // The second copy must end by itself with exit code 0; the same window handle afterwards
        // shows that the first did not build its window anew.
        EXPECT_EQ(copy.waitForExit(3000), std::optional<DWORD>(0));
        EXPECT_TRUE(first.running());
        EXPECT_EQ(first.mainWindow(), form);
        EXPECT_TRUE(IsWindowVisible(form));
        EXPECT_EQ(textOf(statusBar), statusBefore);
    }
    // The copy elsewhere left before its window's start-up could write anything.
    EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::wstring>{L"wallchanger.exe"}));
}

TEST_F(WallchangerE2E, AutostartEntryStartsHiddenClaimsTheEntryAndRotatesAtOnce) {
    putPictures(folder);
    // Names another path, so the test can tell an entry rewritten by the program from one merely
    // left in place.
    writeText(kAutostart, L"C:\\an older copy\\wallchanger.exe");
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);

    // Started as Windows starts the programs of the Run key: from the system folder.
    RunningProgram program(folder.executable(), system);
    const Clock::time_point started = Clock::now();
    struct Seen {
        std::wstring wallpaper;
        milliseconds at;
    };
    // Begins with the value at the start, so back() is valid in the first poll and the sequence
    // below includes the state before any change.
    std::vector<Seen> wallpapers{{wallpaper(), 0ms}};
    bool everVisible = false;
    waitUntil(
        10s,
        [&] {
            for (HWND window : topLevelWindowsOf(program.id())) everVisible = everVisible || IsWindowVisible(window);
            if (wallpaper() != wallpapers.back().wallpaper) wallpapers.push_back({wallpaper(), elapsedSince(started)});
            // Both conditions must hold: three wallpapers seen, and at least 3.5 s of watching for
            // a window that shows late. A timeout is not checked here; too few wallpapers fail the
            // sequence comparison below.
            return wallpapers.size() >= 3 && elapsedSince(started) > 3500ms;
        },
        20ms);

    HWND form = program.mainWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(everVisible) << "a window of the program was shown";
    // The entry must hold the path in quotes, which keeps a path with spaces in one piece when
    // Windows runs it as a command line.
    EXPECT_EQ(readText(kAutostart), std::optional<std::wstring>(L"\"" + folder.executable().wstring() + L"\""));
    HWND autostartBox = findDescendant(form, L"Button", L"开机自动更换桌面壁纸...");
    HWND startButton = findDescendant(form, L"Button", L"开始");
    HWND fileList = findDescendant(form, L"ListBox");
    ASSERT_NE(autostartBox, nullptr);
    ASSERT_NE(startButton, nullptr);
    ASSERT_NE(fileList, nullptr);
    EXPECT_TRUE(isChecked(autostartBox));
    // A disabled start button is the mark of a running rotation, just as after a click on it.
    EXPECT_FALSE(IsWindowEnabled(startButton)) << "rotation was not started";

    const std::vector<std::wstring> items = listBoxItems(fileList);
    ASSERT_FALSE(items.empty());
    std::vector<std::wstring> sequence;
    for (const Seen& seen : wallpapers) sequence.push_back(seen.wallpaper);
    const std::wstring builtIn = folder.withBackslash() + L"Wallpaper.BMP";
    // Comparing the whole sequence also catches a wrong order or an extra picture in between.
    EXPECT_EQ(sequence, (std::vector<std::wstring>{kWallpaperBefore, builtIn, items.front()}));
    // Guards the indexes; with any other count the comparison above has already failed. The
    // difference of two observed times leaves the program's start-up time out of the measure.
    if (wallpapers.size() == 3) {
        const milliseconds builtInShown = wallpapers[2].at - wallpapers[1].at;
        EXPECT_GE(builtInShown, 2500ms);
        EXPECT_LE(builtInShown, 5000ms);
    }
}

}  // namespace
}  // namespace e2e
