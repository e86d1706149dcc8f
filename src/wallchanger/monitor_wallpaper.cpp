/*
 * Gives each attached monitor its own picture, by one of two routes. Where the system supplies its
 * desktop wallpaper object, the pictures are set through it, monitor by monitor. Otherwise they
 * are composed into one BMP spanning the bounding rectangle of the monitors, and that file is
 * applied tiled. Both routes order the monitors first, give the primary picture to the first one
 * and ask the request for another picture for each of the rest.
 */
#include "wallchanger/desktop_wallpaper_object.h"
#include "wallchanger/monitor_wallpaper.h"

#include "core/bmp_validation.h"
#include "core/picture_rows.h"
#include "core/wallpaper_composer.h"
#include "wallchanger/desktop_wallpaper.h"
#include "winui/error.h"
#include "winui/file_stream.h"
#include "winui/mapped_file.h"
#include "winui/text.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// How much of the composed picture is held at once: a band of rows about this large.
constexpr std::size_t composedBandBytes = 1024 * 1024;

class SystemDisplay final : public DisplaySystem {
public:
    std::vector<core::ScreenRect> monitors() override {
        std::vector<core::ScreenRect> found;
        EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // An empty pointer is the answer when the object cannot be created, and it sends the caller
    // down the composed route.
    winui::ComPtr<IDesktopWallpaper> desktopWallpaper() override {
        winui::ComPtr<IDesktopWallpaper> wallpaper;
        if (FAILED(CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_ALL, IID_IDesktopWallpaper,
                                    wallpaper.putVoid())))
            wallpaper.reset();
        return wallpaper;
    }

    core::BmpColour desktopColour() override {
        const COLORREF colour = GetSysColor(COLOR_DESKTOP);
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

private:
    static BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
        MONITORINFO info{};
        // The system requires the size to be set before the call.
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
            const RECT& r = info.rcMonitor;
            reinterpret_cast<std::vector<core::ScreenRect>*>(found)->push_back({r.left, r.top, r.right, r.bottom});
        }
        // TRUE keeps the enumeration going, even past a monitor whose details could not be read.
        return TRUE;
    }
};

// A picture read in place, row by row. One that cannot be read, or only from its start
// (run-length compressed), is left out and its monitor shows the desktop colour, as the
// system shows for a wallpaper file it cannot draw.
struct OpenedPicture {
    // Declared before rows, so it is destroyed after them: the rows read from the mapped bytes.
    std::unique_ptr<winui::MappedFile> file;
    std::unique_ptr<core::DibRows> rows;
};

OpenedPicture openPicture(const std::string& path) {
    OpenedPicture opened;
    try {
        opened.file = std::make_unique<winui::MappedFile>(path);
    } catch (const winui::FileError&) {
        return {};
    }
    const core::BmpCheck check = core::checkBmp(opened.file->bytes());
    // Returning an empty result also drops the mapping, so a rejected file is not held open.
    if (!check.accepted() || !core::dibRowsReadable(check.layout)) return {};
    opened.rows = std::make_unique<core::DibRows>(opened.file->bytes(), check.layout);
    return opened;
}

void applyComposed(DisplaySystem& display, const MonitorWallpaperRequest& request) {
    const std::vector<core::ScreenRect> monitors = core::pictureOrder(display.monitors());
    // With no monitor found, neither the composed file nor the current wallpaper is touched.
    if (monitors.empty()) return;
    std::vector<OpenedPicture> pictures;
    std::vector<core::MonitorPicture> placed;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // Three monitors take the primary picture and two calls of nextPicture(), made in monitor
        // order; a picture that cannot be opened still uses up its turn.
        pictures.push_back(openPicture(i == 0 ? request.primaryPicture : request.nextPicture()));
        // Null for a picture left out. The rows live on the heap, so this pointer stays good when
        // the vector grows and moves its elements.
        placed.push_back({monitors[i], pictures.back().rows.get()});
    }
    core::WallpaperComposer composer(core::boundingRect(monitors), placed, request.fitMode, display.desktopColour());
    winui::FileSink sink(request.composedPath);
    core::writeComposedBmp(composer, sink, composedBandBytes);
    // The file must be complete under its final name before the system is told to load it.
    sink.commit();
    ApplyTiledWallpaper(request.composedPath);
}

struct ObjectMonitor {
    std::wstring id;
    core::ScreenRect rect;
};

void throwIfFailed(HRESULT result) {
    if (FAILED(result)) throw winui::Error(winui::systemMessage(static_cast<unsigned long>(result)));
}

// The object also lists monitors the system remembers but that are not attached now; it
// gives no rectangle for those.
std::vector<ObjectMonitor> attachedMonitors(IDesktopWallpaper& wallpaper) {
    UINT count = 0;
    throwIfFailed(wallpaper.GetMonitorDevicePathCount(&count));
    std::vector<ObjectMonitor> attached;
    for (UINT i = 0; i < count; ++i) {
        LPWSTR id = nullptr;
        // A monitor that cannot be named is skipped, whereas a failed count above ends the whole
        // call.
        if (FAILED(wallpaper.GetMonitorDevicePathAt(i, &id)) || !id) continue;
        ObjectMonitor monitor{id, {}};
        // The system allocated the string and leaves it to the caller to free; the monitor already
        // holds its own copy.
        CoTaskMemFree(id);
        RECT r;
        // Tested against S_OK because FAILED would let other success codes such as S_FALSE
        // through.
        if (wallpaper.GetMonitorRECT(monitor.id.c_str(), &r) != S_OK) continue;
        monitor.rect = {r.left, r.top, r.right, r.bottom};
        attached.push_back(std::move(monitor));
    }
    std::stable_sort(attached.begin(), attached.end(), [](const ObjectMonitor& a, const ObjectMonitor& b) {
        return core::takesPictureBefore(a.rect, b.rect);
    });
    return attached;
}

DESKTOP_WALLPAPER_POSITION positionOf(core::FitMode mode) {
    switch (mode) {
        case core::FitMode::fit: return DWPOS_FIT;
        case core::FitMode::stretch: return DWPOS_STRETCH;
        case core::FitMode::fill: break;
    }
    // Stands after the switch so that a value outside the enumeration also gets a defined result.
    return DWPOS_FILL;
}

void applyThroughObject(IDesktopWallpaper& wallpaper, const MonitorWallpaperRequest& request) {
    const std::vector<ObjectMonitor> monitors = attachedMonitors(wallpaper);
    // The position is one setting shared by all monitors, so it is set once, before the pictures.
    throwIfFailed(wallpaper.SetPosition(positionOf(request.fitMode)));
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::string picture = i == 0 ? request.primaryPicture : request.nextPicture();
        // A failure here ends the loop with an error, and the monitors already served keep their
        // new pictures.
        throwIfFailed(wallpaper.SetWallpaper(monitors[i].id.c_str(), winui::wideFromAnsi(picture).c_str()));
    }
}

}  // namespace

DisplaySystem& systemDisplay() {
    static SystemDisplay display;
    return display;
}

void ApplyMonitorWallpapers(DisplaySystem& display, const MonitorWallpaperRequest& request) {
    // The object alone decides the route: an error raised while using it goes to the caller and
    // does not fall back to composing.
    if (winui::ComPtr<IDesktopWallpaper> wallpaper = display.desktopWallpaper())
        applyThroughObject(*wallpaper.get(), request);
    else
        applyComposed(display, request);
}
