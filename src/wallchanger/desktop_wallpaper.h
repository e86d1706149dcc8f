#pragma once
#include <string>

// Makes the BMP file at `path` the user's desktop wallpaper: writes the desktop values
// "TileWallPaper" = "0" and "Wallpaper" = path, then asks the system to reload them.
// Raises "Failed to set data for '%s'" when the desktop key cannot be written.
void ApplyWallpaper(const std::string& path);
