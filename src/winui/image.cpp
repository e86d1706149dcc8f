/*
 * Turns a BMP file into a GDI bitmap and shows it in a control, stretched to fit. Loading runs in
 * stages: the extension is tested, the file is read, its bytes are checked, and the pixels are
 * copied into a bitmap. The control takes the bitmap and asks for a repaint only after all of
 * these succeed, so a load that throws leaves the old picture in place. The drawing itself happens
 * later, when WM_PAINT reaches the window procedure.
 */
#include "winui/image.h"

#include "core/bmp_format.h"
#include "core/bmp_validation.h"
#include "winui/application.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"
#include "winui/window_class.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace winui {

namespace {

const wchar_t* const kImageClass = L"WinUiImage";

// The portable code reads and writes BMP headers byte by byte at fixed places; they must
// be where the system's header records put them.
using core::BmpFieldAt;
constexpr std::size_t kInfoAt = sizeof(BITMAPFILEHEADER);
// The file header has 14 bytes and the info header 40, 54 together; biWidth, 4 bytes into the info
// header, therefore lies at 18. A mismatch stops the build instead of letting files be misread.
static_assert(core::bmpHeadersSize == sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
static_assert(core::dibInfoHeaderSize == sizeof(BITMAPINFOHEADER));
static_assert(BmpFieldAt::pixelOffset == offsetof(BITMAPFILEHEADER, bfOffBits));
static_assert(BmpFieldAt::headerSize == kInfoAt + offsetof(BITMAPINFOHEADER, biSize));
static_assert(BmpFieldAt::coreWidth == kInfoAt + offsetof(BITMAPCOREHEADER, bcWidth));
static_assert(BmpFieldAt::coreHeight == kInfoAt + offsetof(BITMAPCOREHEADER, bcHeight));
static_assert(BmpFieldAt::coreBitsPerPixel == kInfoAt + offsetof(BITMAPCOREHEADER, bcBitCount));
static_assert(BmpFieldAt::width == kInfoAt + offsetof(BITMAPINFOHEADER, biWidth));
static_assert(BmpFieldAt::height == kInfoAt + offsetof(BITMAPINFOHEADER, biHeight));
static_assert(BmpFieldAt::bitsPerPixel == kInfoAt + offsetof(BITMAPINFOHEADER, biBitCount));
static_assert(BmpFieldAt::compression == kInfoAt + offsetof(BITMAPINFOHEADER, biCompression));
static_assert(BmpFieldAt::imageSize == kInfoAt + offsetof(BITMAPINFOHEADER, biSizeImage));
static_assert(BmpFieldAt::coloursUsed == kInfoAt + offsetof(BITMAPINFOHEADER, biClrUsed));
static_assert(BmpFieldAt::masks == kInfoAt + offsetof(BITMAPV4HEADER, bV4RedMask));

// The extension after the last dot of the file name, without the dot.
std::string extensionOf(const std::string& path) {
    size_t dot = findLastAnsiChar(path, '.');
    if (dot == std::string::npos) return {};
    // In C:\a.b\cat the last dot is at 4 and the last backslash at 6, so the dot belongs to a
    // folder and the result is empty.
    for (char separator : {'\\', '/', ':'}) {
        size_t at = findLastAnsiChar(path, separator);
        if (at != std::string::npos && dot < at) return {};
    }
    return path.substr(dot + 1);
}

// The system's decoder trusts the headers it is given and reads as far as they say, so it
// is given only what the check proved to lie inside the file: a rebuilt info header with
// its masks or colours, and the pixels.
HBITMAP bitmapFromFileBytes(const std::string& bytes) {
    const Error invalid("Bitmap image is not valid");
    const std::span file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const core::BmpCheck check = core::checkBmp(file);
    if (!check.accepted()) throw invalid;
    const std::vector<std::uint8_t> infoBytes = core::encodeDibInfo(check.layout, file);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(infoBytes.data());
    HDC screen = GetDC(nullptr);
    ScopeGuard releaseScreen([screen] { ReleaseDC(nullptr, screen); });
    // CBM_INIT copies the pixels during the call, so the bitmap needs neither file nor infoBytes
    // afterwards. The screen's DC gives it the screen's colour format. The caller owns the result.
    HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, file.data() + check.layout.pixelOffset, info,
                                    DIB_RGB_COLORS);
    if (!bitmap) throw invalid;
    return bitmap;
}

}  // namespace

HBITMAP loadPicture(const std::string& ansiPath) {
    std::string extension = lowerAnsi(extensionOf(ansiPath));
    // Lower case lets .BMP pass too. The name is tested before the file is opened, so a wrong
    // extension is reported even when no such file exists.
    if (extension != "bmp") throw Error("Unknown picture file extension (." + utf8FromAnsi(extension) + ")");
    return bitmapFromFileBytes(readFileBytes(ansiPath));
}

Image::Image(HWND parent, const Bounds& bounds) {
    registerWindowClass({.name = kImageClass, .proc = windowProc, .cursor = LoadCursorW(nullptr, IDC_ARROW)});
    create(parent, kImageClass, L"", 0, 0, bounds);
}

void Image::loadFromFile(const std::string& ansiPath) { setBitmap(loadPicture(ansiPath)); }

void Image::setBitmap(HBITMAP bitmap) {
    bitmap_.reset(bitmap);
    // Nothing is drawn here: the whole client area is marked and repainted with the next WM_PAINT.
    InvalidateRect(handle(), nullptr, TRUE);
}

void Image::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle(), &ps);
    RECT client;
    GetClientRect(handle(), &client);
    if (bitmap_) {
        BITMAP info;
        GetObjectW(bitmap_.get(), sizeof info, &info);
        HDC source = CreateCompatibleDC(dc);
        ScopeGuard deleteSource([source] { DeleteDC(source); });
        HGDIOBJ old = SelectObject(source, bitmap_.get());
        // Guards run in reverse order, so the old object is selected back before the memory DC is
        // deleted; bitmap_ must not stay selected in a DC, or it could not be deleted later.
        ScopeGuard deselect([source, old] { SelectObject(source, old); });
        SetStretchBltMode(dc, HALFTONE);
        // Win32 asks for the brush origin to be set again after HALFTONE is chosen, or the brush
        // pattern may be misaligned.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    } else {
        FillRect(dc, &client, windowBrush());
    }
    EndPaint(handle(), &ps);
}

LRESULT CALLBACK Image::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* image = static_cast<Image*>(Control::fromHandle(hwnd));
    switch (msg) {
    case WM_PAINT:
        if (image) {
            image->paint();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // paint() fills the entire client area with or without a picture, so erasing first would
        // only add flicker.
        return 1;
    case WM_LBUTTONUP:
        if (image && image->onClick) Application::instance().guard(image->onClick);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace winui
