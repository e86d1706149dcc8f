#pragma once
#include <string>

namespace core {
class MemoryBudget;
}  // namespace core

namespace winui {
class ListBox;
class StatusBar;
}  // namespace winui

// How many threads a scan converts on: one per processor the system gives the process, at
// most 8.
unsigned ScanWorkerCount();

// Walks a folder and every folder below it, breadth first. Each JPEG without a BMP twin
// (and with moreFormats each PNG, WebP and GIF too) is converted to a BMP beside it, on
// `workers` threads while the calling thread waits;
// every BMP is appended to the image list in walk order; at the end the status bar's
// first panel tells how many images the list holds. A conversion whose twin would leave its
// volume short of free space is not started and fails (see DiskSpaceGuard). Names the ANSI code page cannot hold
// are passed over. The first failure in walk order ends the scan with its error; what
// was listed before it stays, and so do the BMP files written.
void LoadImageFolder(const std::string& folder, winui::ListBox& fileList, winui::StatusBar& statusBar,
                     bool eightBitDisplay, unsigned workers = ScanWorkerCount(), bool moreFormats = false);

// The BMP twin of a picture's path: the whole path lower-cased the system's way, its
// extension (".jpg", ".png", ".webp", ".gif") replaced by ".bmp".
std::string BmpPathFor(const std::string& picturePath);

// Decodes the picture (by its extension, whatever its case: JPEG, PNG, WebP or GIF) and
// writes the BMP under a temporary name, moved to bmpPath once whole: a failed conversion
// leaves no BMP file behind. A picture that cannot be read to its end raises "Cannot read
// file ...", not a decoder error. Transparent parts are drawn over the desktop colour.
// With a budget, the conversion's memory is reserved from it first.
void ConvertPictureFile(const std::string& picturePath, const std::string& bmpPath, bool eightBitDisplay,
                        core::MemoryBudget* budget = nullptr);
// The size of the twin ConvertPictureFile makes of the picture, from its header alone;
// throws what its decoder would for a header it cannot read.
std::uint64_t PictureTwinSize(const std::string& picturePath);

// Whether the screen shows 8 bits per pixel or fewer, which makes conversions palette based.
bool ScreenHasEightBitsOrFewer();
