#pragma once
#include <string>

// Makes the BMP file at `path` the user's desktop wallpaper: writes the desktop values
// "TileWallPaper" = "0" and "Wallpaper" = path, then asks the system to reload them.
// Raises "Failed to set data for '%s'" when the desktop key cannot be written.
void ApplyWallpaper(const std::string& path);

// The same for a picture that is repeated from the primary monitor's top-left corner over
// every monitor: the system tiles only with "TileWallPaper" = "1" and "WallpaperStyle" =
// "0" (any other style would centre, stretch or fit the picture instead).
void ApplyTiledWallpaper(const std::string& path);
