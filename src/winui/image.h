#pragma once
#include "winui/control.h"
#include "winui/handles.h"

#include <functional>
#include <string>

namespace winui {

// A picture drawn stretched to the control's size. The picture is replaced only when a
// new one has been loaded completely.
class Image : public Control {
public:
    Image(HWND parent, const Bounds& bounds);

    // Loads a picture file by its extension; errors name the file or the extension.
    void loadFromFile(const std::string& ansiPath);
    // Takes ownership of the bitmap.
    void setBitmap(HBITMAP bitmap);
    std::function<void()> onClick;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void paint();

    GdiObject bitmap_;
};

// Reads a BMP file into a bitmap, with the framework's errors: "Cannot open file ..." when
// the file cannot be opened, "Cannot read file ..." when reading it fails, "Bitmap image
// is not valid" for content that is cut off, lies about its sizes or is no BMP the system
// draws, and "Unknown picture file extension (.%s)" for files that are not pictures by name.
HBITMAP loadPicture(const std::string& ansiPath);

}  // namespace winui
