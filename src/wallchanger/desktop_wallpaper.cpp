#include "wallchanger/desktop_wallpaper.h"

#include "winui/registry.h"

#include <windows.h>

void ApplyWallpaper(const std::string& path) {
    winui::Registry reg(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    reg.openKey("Control Panel\\Desktop");
    reg.writeString("TileWallPaper", "0");
    reg.writeString("Wallpaper", path);
    // No path in the request: the system takes the values just written.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDWININICHANGE);
}
