#pragma once
#include "core/bmp_format.h"
#include "core/wallpaper_geometry.h"
#include "winui/handles.h"

#include <functional>
#include <string>
#include <vector>

// Declared in desktop_wallpaper_object.h, for the files that call it.
struct IDesktopWallpaper;

// What giving every monitor its own picture asks of the system. Tests stand in a fake
// monitor list and a fake desktop wallpaper object; the program uses systemDisplay().
class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;
    // The monitors attached now, as they lie on the virtual screen.
    virtual std::vector<core::ScreenRect> monitors() = 0;
    // The desktop wallpaper object, or none where the system lacks it (before Windows 8,
    // and Wine).
    virtual winui::ComPtr<IDesktopWallpaper> desktopWallpaper() = 0;
    // For the bars beside a fitted picture, and a monitor whose picture cannot be read.
    virtual core::BmpColour desktopColour() = 0;
};

DisplaySystem& systemDisplay();

struct MonitorWallpaperRequest {
    std::string primaryPicture;
    // The picture of the next further monitor, in picture order; asked once for each.
    std::function<std::string()> nextPicture;
    core::FitMode fitMode = core::FitMode::fill;
    // Where the composed picture goes where the system has no desktop wallpaper object.
    std::string composedPath;
};

// Gives each monitor attached now its own picture, the primary one `primaryPicture`.
// Through the desktop wallpaper object where the system has it; otherwise one picture of
// the whole virtual screen is composed into `composedPath` and made the tiled wallpaper.
// The monitors are asked for anew each time, so a monitor added or removed, or a new
// resolution, counts from the next change on. Raises "Cannot create file ..." and
// "Cannot write file ..." for the composed picture, and the system's text when the
// object refuses a picture.
void ApplyMonitorWallpapers(DisplaySystem& display, const MonitorWallpaperRequest& request);
