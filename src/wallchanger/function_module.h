#pragma once
#include <string>

namespace winui {
class ListBox;
class StatusBar;
}  // namespace winui

// Walks a folder and every folder below it, breadth first. Each JPEG without a BMP twin
// is converted to a BMP beside it; every BMP is appended to the image list; at the end the
// status bar's first panel tells how many images the list holds. A failure ends the walk
// with an error; what was listed and written until then stays.
void LoadImageFolder(const std::string& folder, winui::ListBox& fileList, winui::StatusBar& statusBar,
                     bool eightBitDisplay);

// The BMP twin of a JPEG path: the whole path lower-cased the system's way, ".jpg"
// replaced by ".bmp".
std::string BmpPathFor(const std::string& jpegPath);

// Decodes the JPEG and writes the BMP; a failed conversion leaves no BMP file behind. A
// JPEG that cannot be read to its end raises "Cannot read file ...", not a JPEG error.
void ConvertJpegFile(const std::string& jpegPath, const std::string& bmpPath, bool eightBitDisplay);

// Whether the screen shows 8 bits per pixel or fewer, which makes conversions palette based.
bool ScreenHasEightBitsOrFewer();
