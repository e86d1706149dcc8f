/*
 * Stores the wallpaper's path and tiling under the current user's desktop key, then has the system
 * reload them; both public functions share one helper.
 */
#include "wallchanger/desktop_wallpaper.h"

#include "winui/registry.h"

#include <windows.h>

namespace {

void applyDesktopValues(const std::string& path, bool tiled) {
    winui::Registry reg(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    reg.openKey("Control Panel\\Desktop");
    reg.writeString("TileWallPaper", tiled ? "1" : "0");
    // Without tiling the style already stored is left as it is.
    if (tiled) reg.writeString("WallpaperStyle", "0");
    reg.writeString("Wallpaper", path);
    // No path in the request: the system takes the values just written.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDWININICHANGE);
}

}  // namespace

void ApplyWallpaper(const std::string& path) { applyDesktopValues(path, false); }

void ApplyTiledWallpaper(const std::string& path) { applyDesktopValues(path, true); }
