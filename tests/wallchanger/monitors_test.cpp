/*
 * Checks how the wallpaper is spread over several monitors, with a display made up by the test in
 * place of the real one. With the setting on and no desktop wallpaper object, the form composes
 * one picture, Monitors.bmp, for the system to tile; with an object, each attached monitor gets
 * its own path through it. Either way the primary shows the chosen item and the further monitors
 * take the next random draws, so the expected pictures depend on how many draws went before. Every
 * fixture picture has one flat colour, so a single pixel tells which picture covers a spot.
 */
#include "wallchanger/desktop_wallpaper_object.h"
#include "program_fixture.h"

#include "core/bmp_format.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using core::ScreenRect;
using testing_support::dialogs;
using testing_support::ProgramFixture;
using testing_support::virtualClock;

constexpr core::BmpColour kDesktop{0x3A, 0x6E, 0xA5};

struct Colour {
    int red, green, blue;
    bool operator==(const Colour&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << "(r " << c.red << ", g " << c.green << ", b " << c.blue << ")";
}

const Colour kDesktopColour{kDesktop.red, kDesktop.green, kDesktop.blue};

// The colour of the fixture picture "imgN.bmp": one red step per N.
Colour pictureColour(int n) { return {40 * (n + 1), 200 - 30 * n, 17 * n}; }

// Which fixture picture a listed path names.
int pictureNumber(const std::string& path) { return path[path.size() - 5] - '0'; }

// Lays out the file with the program's own header code and paints each pixel. Bytes the loop does
// not reach are the row padding, which stays zero from the resize.
std::string solidBmp(int width, int height, Colour colour) {
    const core::BmpLayout layout = core::planBmp(width, height, 24, 0);
    const std::vector<std::uint8_t> headers = core::encodeBmpHeaders(layout, {});
    std::string bytes(headers.begin(), headers.end());
    bytes.resize(layout.fileSize, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = layout.rowOffset(y) + std::size_t(x) * 3;
            bytes[at] = char(colour.blue);
            bytes[at + 1] = char(colour.green);
            bytes[at + 2] = char(colour.red);
        }
    return bytes;
}

// The composed wallpaper read back as the system tiles it from the screen's 0,0.
class TiledPicture {
public:
    explicit TiledPicture(std::string bytes) : bytes_(std::move(bytes)) {}
    int width() const { return field(18); }
    int height() const { return field(22); }
    // The field is 16 bits wide; the mask drops the upper half of the four bytes read, which
    // belongs to the next field.
    int bitsPerPixel() const { return field(28) & 0xFFFF; }
    Colour at(int screenX, int screenY) const {
        // Screen coordinates can be negative, and % keeps the sign. With a width of 24, x = -8
        // gives -8, then 16, then 16; x = 30 gives 6, 30, 6.
        const int column = ((screenX % width()) + width()) % width();
        const int row = ((screenY % height()) + height()) % height();
        const int stride = (width() * 3 + 3) / 4 * 4;
        // The rows are stored bottom up, so the top screen row is the last one in the file. In a
        // picture 12 high, row 0 is stored row 11.
        const std::size_t offset = field(10) + std::size_t(height() - 1 - row) * stride + std::size_t(column) * 3;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes_.at(offset + i)); };
        return {byte(2), byte(1), byte(0)};
    }

private:
    // Reads a little-endian 32-bit value. The bytes go through unsigned char, as a signed one of
    // 0x80 or more would spread its sign over the higher bytes.
    int field(std::size_t at) const {
        return static_cast<int>(static_cast<unsigned char>(bytes_.at(at)) | static_cast<unsigned char>(bytes_.at(at + 1)) << 8 |
                                static_cast<unsigned char>(bytes_.at(at + 2)) << 16 |
                                static_cast<unsigned char>(bytes_.at(at + 3)) << 24);
    }
    std::string bytes_;
};

// A desktop wallpaper object as Windows 8 and later have it, with monitors of its own.
class FakeDesktopWallpaper final : public IDesktopWallpaper {
public:
    // A monitor as the object reports it; ones no longer attached stay in the vector and in the
    // count, so callers have to sort them out.
    struct Monitor {
        std::wstring id;
        RECT rect;
        bool attached = true;
    };
    std::vector<Monitor> monitors;
    std::vector<std::pair<std::wstring, std::wstring>> wallpapersSet;  // monitor, path
    std::vector<DESKTOP_WALLPAPER_POSITION> positionsSet;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IDesktopWallpaper) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE SetWallpaper(LPCWSTR monitorID, LPCWSTR wallpaper) override {
        wallpapersSet.emplace_back(monitorID, wallpaper);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetWallpaper(LPCWSTR, LPWSTR*) override { return E_NOTIMPL; }
    // The caller owns the returned string and frees it with CoTaskMemFree, hence the allocation by
    // the matching function, with room for the ending zero.
    HRESULT STDMETHODCALLTYPE GetMonitorDevicePathAt(UINT index, LPWSTR* id) override {
        if (index >= monitors.size()) return E_INVALIDARG;
        const std::wstring& text = monitors[index].id;
        *id = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMonitorDevicePathCount(UINT* count) override {
        *count = static_cast<UINT>(monitors.size());
        return S_OK;
    }
    // A monitor the system remembers but that is not attached has no rectangle.
    HRESULT STDMETHODCALLTYPE GetMonitorRECT(LPCWSTR id, RECT* rect) override {
        for (const Monitor& m : monitors)
            if (m.id == id) {
                // S_FALSE passes a SUCCEEDED test and the rectangle is left unwritten, so a caller
                // has to compare with S_OK or set the rectangle beforehand.
                if (!m.attached) return S_FALSE;
                *rect = m.rect;
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(COLORREF) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(COLORREF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPosition(DESKTOP_WALLPAPER_POSITION position) override {
        positionsSet.push_back(position);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPosition(DESKTOP_WALLPAPER_POSITION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSlideshow(IShellItemArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSlideshow(IShellItemArray**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdvanceSlideshow(LPCWSTR, DESKTOP_SLIDESHOW_DIRECTION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(DESKTOP_SLIDESHOW_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Enable(BOOL) override { return E_NOTIMPL; }

    // Starts at one for the test's own hold; a caller that balances its references brings it back
    // to one. Release never deletes, since the tests keep the object on their stack.
    ULONG references = 1;
};

// The monitors a test lays out, and the desktop wallpaper object when the test has one.
class FakeDisplay final : public DisplaySystem {
public:
    // Read afresh on every call to monitors(), so a test can change it between two clicks to
    // attach or remove a monitor.
    std::vector<ScreenRect> attached;
    FakeDesktopWallpaper* object = nullptr;

    std::vector<ScreenRect> monitors() override { return attached; }
    winui::ComPtr<IDesktopWallpaper> desktopWallpaper() override {
        winui::ComPtr<IDesktopWallpaper> wallpaper;
        // QueryInterface adds the reference that the smart pointer later gives back. With no
        // object the pointer stays empty, and the form falls back to composing a picture.
        if (object) object->QueryInterface(IID_IDesktopWallpaper, wallpaper.putVoid());
        return wallpaper;
    }
    core::BmpColour desktopColour() override { return kDesktop; }
};

class Monitors : public ::testing::Test {
protected:
    // Four pictures of their own colours, `width` x `height` pixels; picture 3 as wide
    // as four of them.
    TForm1& startWithPictures(int width, int height, const std::string& settings) {
        program.makeFolder("Pic");
        for (int n = 0; n < 4; ++n)
            program.writeFile("Pic\\img" + std::to_string(n) + ".bmp",
                              solidBmp(n == 3 ? 4 * width : width, height, pictureColour(n)));
        // The extra settings land in the same section as the period. Empty settings leave Set.ini
        // unwritten, so the form starts with its defaults.
        if (!settings.empty()) program.writeFile("Set.ini", "[userinfo]\r\nTimer=10000\r\n" + settings);
        TForm1& form = program.start();
        // Given after the start and before the first change, so every wallpaper the test causes
        // uses the made-up monitors.
        form.setDisplaySystem(display);
        dialogs().clear();
        return form;
    }
    void clickItem(TForm1& form, int index) {
        // The handler takes the item with the caret, so no selection is needed.
        SendMessageW(form.FileList.handle(), LB_SETCARETINDEX, static_cast<WPARAM>(index), 0);
        form.FileListClick();
    }
    TiledPicture composed() const {
        const auto bytes = program.readFile("Monitors.bmp");
        EXPECT_TRUE(bytes) << "no composed picture";
        return TiledPicture(bytes.value_or(std::string(64, '\0')));
    }
    // Goes through the file name, because an item's place in the list need not equal its picture's
    // number.
    Colour colourOfItem(TForm1& form, int index) { return pictureColour(pictureNumber(form.FileList.item(index))); }

    ProgramFixture program;
    FakeDisplay display;
};

TEST_F(Monitors, EachChangeGivesTheFurtherMonitorTheNextDrawAndThePreviewFollowsThePrimary) {
    // The primary is known by its corner at 0,0, not by coming first. The two cover 24 x 12
    // together, and the smaller leaves x 16 to 23, y 6 to 11 uncovered.
    display.attached = {{16, 0, 24, 6}, {0, 0, 16, 12}};
    TForm1& form = startWithPictures(8, 6, "PerMonitor=1\r\n");
    form.ButtonStart.click();
    virtualClock().advance(3000);  // the first change: the first item, and draw 1 (0)
    ASSERT_EQ(ProgramFixture::desktopValue("Wallpaper"), program.path("Monitors.bmp"));
    EXPECT_EQ(ProgramFixture::desktopValue("TileWallPaper"), "1");
    EXPECT_EQ(ProgramFixture::desktopValue("WallpaperStyle"), "0");
    TiledPicture first = composed();
    EXPECT_EQ(first.width(), 24);
    EXPECT_EQ(first.height(), 12);
    EXPECT_EQ(first.bitsPerPixel(), 24);
    EXPECT_EQ(first.at(0, 0), colourOfItem(form, 0));
    EXPECT_EQ(first.at(16, 0), colourOfItem(form, 0));
    EXPECT_EQ(first.at(20, 9), kDesktopColour) << "below the smaller monitor";

    // Draws for four pictures: 0, 0, 3, 0, 1, 2. Each tick draws the primary's picture;
    // a change draws the further monitor's next.
    struct Step {
        int primary;
        int further;  // -1: no change, the primary's picture is the one shown
    };
    // Draw 1 went to the first change. The first tick takes draws 2 and 3 (0, 3); the second takes
    // draw 4 (0), which repeats the primary's picture, so no further draw is made; the third takes
    // draws 5 and 6 (1, 2).
    const Step steps[] = {{0, 3}, {0, -1}, {1, 2}};
    for (const Step& step : steps) {
        // Emptied before each tick, so the file has content afterwards only if this tick composed
        // a picture.
        program.writeFile("Monitors.bmp", "");
        virtualClock().advance(10000);
        EXPECT_EQ(form.LabeledEditRandom.text(), std::to_string(step.primary));
        EXPECT_EQ(form.suijipicFILE.text(), form.FileList.item(step.primary));
        if (step.further < 0) {
            EXPECT_EQ(program.readFile("Monitors.bmp"), "") << "no change";
            continue;
        }
        const TiledPicture tiled = composed();
        EXPECT_EQ(tiled.at(15, 11), colourOfItem(form, step.primary)) << "primary " << step.primary;
        EXPECT_EQ(tiled.at(16, 5), colourOfItem(form, step.further)) << "further " << step.further;
        EXPECT_EQ(tiled.at(23, 0), colourOfItem(form, step.further)) << "further " << step.further;
    }
    EXPECT_TRUE(dialogs().shown.empty());
}

TEST_F(Monitors, AMonitorLeftOfThePrimaryIsWrappedToTheTilesEnd) {
    // The left monitor covers x -8 to -1 and y 2 to 7. Wrapped by the width of 24, -8 becomes
    // column 16 and -1 column 23, just right of the primary's 16 columns.
    display.attached = {{0, 0, 16, 12}, {-8, 2, 0, 8}};
    TForm1& form = startWithPictures(8, 6, "PerMonitor=1\r\n");
    clickItem(form, 2);  // the left monitor takes draw 1: the first item
    const TiledPicture tiled = composed();
    EXPECT_EQ(tiled.width(), 24);
    EXPECT_EQ(tiled.height(), 12);
    EXPECT_EQ(tiled.at(0, 0), colourOfItem(form, 2));
    EXPECT_EQ(tiled.at(15, 11), colourOfItem(form, 2));
    for (const auto& [x, y] : {std::pair{-8, 2}, std::pair{-1, 2}, std::pair{-8, 7}, std::pair{-1, 7}})
        EXPECT_EQ(tiled.at(x, y), colourOfItem(form, 0)) << x << "," << y;
    EXPECT_EQ(tiled.at(-8, 1), kDesktopColour) << "above the left monitor";
    EXPECT_EQ(tiled.at(-1, 8), kDesktopColour) << "below the left monitor";
    EXPECT_EQ(form.FilePath.text(), winui::lowerAnsi(form.FileList.item(2))) << "the preview is the primary's";
}

TEST_F(Monitors, FitModeAppliesToASingleMonitorToo) {
    display.attached = {{0, 0, 16, 12}};
    TForm1& form = startWithPictures(4, 3, "PerMonitor=1\r\nFitMode=fit\r\n");
    int wide = 0;
    while (pictureNumber(form.FileList.item(wide)) != 3) ++wide;
    clickItem(form, wide);  // 16 x 3 on 16 x 12: rows 4 to 6 hold it
    TiledPicture fitted = composed();
    EXPECT_EQ(fitted.at(0, 3), kDesktopColour);
    EXPECT_EQ(fitted.at(0, 4), pictureColour(3));
    EXPECT_EQ(fitted.at(15, 6), pictureColour(3));
    EXPECT_EQ(fitted.at(15, 7), kDesktopColour);
    form.ComboBoxFitMode.setSelectedIndex(2);  // stretch
    clickItem(form, wide);
    EXPECT_EQ(composed().at(0, 0), pictureColour(3));
    EXPECT_EQ(composed().at(15, 11), pictureColour(3));
}

TEST_F(Monitors, AMonitorRemovedIsLeftOutFromTheNextChangeOn) {
    display.attached = {{0, 0, 16, 12}, {16, 0, 24, 6}};
    TForm1& form = startWithPictures(8, 6, "PerMonitor=1\r\n");
    clickItem(form, 1);
    EXPECT_EQ(composed().width(), 24);
    display.attached = {{0, 0, 16, 12}};
    clickItem(form, 2);
    EXPECT_EQ(composed().width(), 16);
    EXPECT_EQ(composed().at(15, 0), colourOfItem(form, 2));
    // The first click used one draw and the second, with a single monitor, none, so the new
    // monitor still gets picture 0. A draw wasted on the removed one would move it on to draw 3,
    // which is picture 3.
    display.attached = {{0, 0, 16, 12}, {0, 12, 8, 18}};
    clickItem(form, 1);  // the monitor below takes draw 1 (0): the draw for the gone one was never made
    EXPECT_EQ(composed().height(), 18);
    EXPECT_EQ(composed().at(0, 12), colourOfItem(form, 0));
}

TEST_F(Monitors, APictureThatCannotBeReadLeavesItsMonitorInTheDesktopColour) {
    display.attached = {{0, 0, 16, 12}, {16, 0, 24, 6}};
    TForm1& form = startWithPictures(8, 6, "PerMonitor=1\r\n");
    // The further monitor takes draw 1, the first item: gone, then cut off.
    for (const std::string& broken : {std::string(), std::string("BM")}) {
        // Both passes meet the first item, because draws 1 and 2 are both 0. In the second pass
        // nothing is left to delete, and the two bytes BM make a file that ends before its headers
        // do.
        DeleteFileA(form.FileList.item(0).c_str());
        if (!broken.empty()) winui::writeFileBytes(form.FileList.item(0), broken);
        program.writeFile("Monitors.bmp", "");
        dialogs().clear();
        // The guard would turn an escaping exception into a dialog, which the check for no dialogs
        // would catch.
        winui::Application::instance().guard([&] { clickItem(form, 2); });
        const TiledPicture tiled = composed();
        EXPECT_EQ(tiled.at(16, 0), kDesktopColour) << (broken.empty() ? "gone" : "cut off");
        EXPECT_EQ(tiled.at(0, 0), colourOfItem(form, 2));
        EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), program.path("Monitors.bmp"));
        EXPECT_TRUE(dialogs().shown.empty()) << "no box for a picture the system would not draw either";
    }
}

TEST_F(Monitors, TheDesktopWallpaperObjectTakesEachAttachedMonitorsPicture) {
    FakeDesktopWallpaper object;
    // The order here is neither by position nor primary first, while the expected calls go
    // primary, left, right. The detached monitor must get no call.
    object.monitors = {{L"\\\\?\\DISPLAY#RIGHT", {1024, 0, 1824, 600}},
                       {L"\\\\?\\DISPLAY#GONE", {0, 0, 0, 0}, false},
                       {L"\\\\?\\DISPLAY#PRIMARY", {0, 0, 1024, 768}},
                       {L"\\\\?\\DISPLAY#LEFT", {-800, 0, 0, 600}}};
    display.object = &object;
    display.attached = {{0, 0, 16, 12}};
    TForm1& form = startWithPictures(8, 6, "PerMonitor=1\r\nFitMode=stretch\r\n");
    // Stays as it is when the object is used, since the pictures then go through the object and
    // not through the desktop value.
    ProgramFixture::setDesktopValue("Wallpaper", "untouched");
    clickItem(form, 3);  // the left monitor takes draw 1 (0), the right one draw 2 (0)
    EXPECT_EQ(object.positionsSet, std::vector{DWPOS_STRETCH});
    const auto wide = [&](int item) { return winui::wideFromAnsi(form.FileList.item(item)); };
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"\\\\?\\DISPLAY#PRIMARY", wide(3)}, {L"\\\\?\\DISPLAY#LEFT", wide(0)}, {L"\\\\?\\DISPLAY#RIGHT", wide(0)}};
    EXPECT_EQ(object.wallpapersSet, expected);
    object.wallpapersSet.clear();
    // Picture 3 is on the primary already, but from a click; the tick that draws it still sets all
    // three monitors, unlike a tick repeating the previous tick's draw.
    form.Timer_BiZhiGengHuanTimer();  // draw 3 (3) for the primary: draws 4 and 5 (0, 1) for the others
    ASSERT_EQ(object.wallpapersSet.size(), 3u);
    EXPECT_EQ(object.wallpapersSet[0].second, wide(3));
    EXPECT_EQ(object.wallpapersSet[1].second, wide(0));
    EXPECT_EQ(object.wallpapersSet[2].second, wide(1));
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), "untouched");
    EXPECT_FALSE(program.readFile("Monitors.bmp"));
    EXPECT_EQ(object.references, 1u) << "every reference taken was given back";
}

TEST_F(Monitors, WithTheSettingOffOnePictureCoversTheDesktopAsBefore) {
    FakeDesktopWallpaper object;
    object.monitors = {{L"A", {0, 0, 1024, 768}}, {L"B", {1024, 0, 1824, 600}}};
    // Both ways to several monitors are on offer, and with PerMonitor not set neither is taken;
    // the fit mode alone changes nothing.
    display.object = &object;
    display.attached = {{0, 0, 16, 12}, {16, 0, 24, 6}};
    TForm1& form = startWithPictures(8, 6, "FitMode=fit\r\n");
    EXPECT_FALSE(form.CheckBoxPerMonitor.checked());
    clickItem(form, 1);
    EXPECT_EQ(ProgramFixture::desktopValue("Wallpaper"), form.FileList.item(1));
    EXPECT_EQ(ProgramFixture::desktopValue("TileWallPaper"), "0");
    EXPECT_TRUE(object.wallpapersSet.empty());
    EXPECT_FALSE(program.readFile("Monitors.bmp"));
}

TEST_F(Monitors, SettingsAreReadAtStartAndSavedWithThePeriod) {
    struct Case {
        const char* ini;
        bool perMonitor;
        int fitMode;
    };
    // Values other than the known ones count as the defaults: yes leaves the box clear, and tile
    // selects index 0, fill.
    const Case cases[] = {{"", false, 0},
                          {"PerMonitor=1\r\nFitMode=fit\r\n", true, 1},
                          {"PerMonitor=0\r\nFitMode=stretch\r\n", false, 2},
                          {"PerMonitor=yes\r\nFitMode=tile\r\n", false, 0}};
    for (const Case& c : cases) {
        ProgramFixture fresh;
        fresh.writeFile("Set.ini", std::string("[userinfo]\r\nTimer=5000\r\n") + c.ini);
        TForm1& form = fresh.start();
        EXPECT_EQ(form.CheckBoxPerMonitor.checked(), c.perMonitor) << c.ini;
        EXPECT_EQ(form.ComboBoxFitMode.selectedIndex(), c.fitMode) << c.ini;
    }
    // No Set.ini here, so the 25000 saved below is the form's own default period.
    TForm1& form = startWithPictures(8, 6, "");
    form.CheckBoxPerMonitor.setChecked(true);
    form.ComboBoxFitMode.setSelectedIndex(2);
    form.Button10.click();
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=25000\r\nPerMonitor=1\r\nFitMode=stretch\r\n");
    // Back at the defaults: the keys now there take them.
    form.CheckBoxPerMonitor.setChecked(false);
    // With no such keys in the file, defaults are not written; once the keys exist they have to be
    // overwritten, or the next start would read the old choices.
    form.ComboBoxFitMode.setSelectedIndex(0);
    form.Button10.click();
    EXPECT_EQ(program.readFile("Set.ini"), "[userinfo]\r\nTimer=25000\r\nPerMonitor=0\r\nFitMode=fill\r\n");
    EXPECT_EQ(dialogs().shown.back().text, L"配置选项保存成功!");
}

}  // namespace
