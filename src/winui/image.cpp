#include "winui/image.h"

#include "winui/application.h"
#include "winui/error.h"
#include "winui/text.h"
#include "winui/window_class.h"

#include <vector>

namespace winui {

namespace {

const wchar_t* const kImageClass = L"WinUiImage";

// The extension after the last dot of the file name, without the dot.
std::string extensionOf(const std::string& path) {
    size_t dot = findLastAnsiChar(path, '.');
    if (dot == std::string::npos) return {};
    for (char separator : {'\\', '/', ':'}) {
        size_t at = findLastAnsiChar(path, separator);
        if (at != std::string::npos && dot < at) return {};
    }
    return path.substr(dot + 1);
}

std::vector<char> readWholeFile(const std::string& ansiPath) {
    HANDLE file = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw fileOpenError(ansiPath, GetLastError());
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::vector<char> bytes;
    if (size.QuadPart > 0 && size.QuadPart < 0x7FFFFFFF) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        bytes.resize(read);
    }
    CloseHandle(file);
    return bytes;
}

HBITMAP bitmapFromFileBytes(const std::vector<char>& bytes) {
    const Error invalid("Bitmap image is not valid");
    if (bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || bytes[0] != 'B' || bytes[1] != 'M')
        throw invalid;
    BITMAPFILEHEADER fileHeader;
    memcpy(&fileHeader, bytes.data(), sizeof fileHeader);
    auto* info = reinterpret_cast<const BITMAPINFO*>(bytes.data() + sizeof fileHeader);
    if (fileHeader.bfOffBits >= bytes.size() || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) throw invalid;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, bytes.data() + fileHeader.bfOffBits, info,
                                    DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (!bitmap) throw invalid;
    return bitmap;
}

}  // namespace

HBITMAP loadPicture(const std::string& ansiPath) {
    std::string extension = lowerAnsi(extensionOf(ansiPath));
    if (extension != "bmp") throw Error("Unknown picture file extension (." + utf8FromAnsi(extension) + ")");
    return bitmapFromFileBytes(readWholeFile(ansiPath));
}

Image::Image(HWND parent, const Bounds& bounds) {
    registerWindowClass({.name = kImageClass, .proc = windowProc, .cursor = LoadCursorW(nullptr, IDC_ARROW)});
    create(parent, kImageClass, L"", 0, 0, bounds);
}

Image::~Image() {
    if (bitmap_) DeleteObject(bitmap_);
}

void Image::loadFromFile(const std::string& ansiPath) { setBitmap(loadPicture(ansiPath)); }

void Image::setBitmap(HBITMAP bitmap) {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    InvalidateRect(handle(), nullptr, TRUE);
}

void Image::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle(), &ps);
    RECT client;
    GetClientRect(handle(), &client);
    if (bitmap_) {
        BITMAP info;
        GetObjectW(bitmap_, sizeof info, &info);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, bitmap_);
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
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
