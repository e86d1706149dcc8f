/*
 * Ties each control object to its window through a window property and routes messages back along
 * that link. A container subclassed by forwardChildNotifications passes messages to
 * forwardToChild, which looks up the child's object and calls its command, notify or colour.
 * Messages that find no object go on to the container's own procedure.
 */
#include "winui/control.h"

#include "winui/application.h"
#include "winui/text.h"
#include "winui/window_class.h"

#include <commctrl.h>

namespace winui {

namespace {

const wchar_t* const kControlProperty = L"winui.control";

LRESULT CALLBACK forwardingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    bool handled = false;
    LRESULT result = forwardToChild(hwnd, msg, wParam, lParam, handled);
    return handled ? result : DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

Control::~Control() {
    // Destroying a parent window destroys its children too, so the window may be gone before this
    // object is.
    if (hwnd_ && IsWindow(hwnd_)) {
        // The link goes first, so that messages sent during DestroyWindow no longer find an object
        // that is being destroyed.
        RemovePropW(hwnd_, kControlProperty);
        DestroyWindow(hwnd_);
    }
}

Control* Control::fromHandle(HWND hwnd) {
    return hwnd ? static_cast<Control*>(GetPropW(hwnd, kControlProperty)) : nullptr;
}

void Control::create(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                     const Bounds& bounds) {
    adopt(createWindow({.exStyle = exStyle,
                        .className = className,
                        .text = text,
                        .style = style | WS_CHILD | WS_VISIBLE,
                        .left = bounds.left,
                        .top = bounds.top,
                        .width = bounds.width,
                        .height = bounds.height,
                        .parent = parent}));
}

void Control::adopt(HWND hwnd) {
    hwnd_ = hwnd;
    // From here on fromHandle finds this object; notifications sent while the window was being
    // created are not forwarded to it.
    SetPropW(hwnd_, kControlProperty, this);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(defaultFont()), FALSE);
}

bool Control::enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
void Control::setEnabled(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }
// Reads the control's own style bit; IsWindowVisible would also report false whenever the parent
// is hidden.
bool Control::visible() const { return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }
void Control::setVisible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

void Control::setBounds(const Bounds& bounds) {
    MoveWindow(hwnd_, bounds.left, bounds.top, bounds.width, bounds.height, TRUE);
}

std::string Control::text() const {
    int n = GetWindowTextLengthA(hwnd_);
    // One extra character makes room for the terminating null. The length asked for first may be
    // larger than the real one, so the count actually copied sets the final size.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(hwnd_, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

void Control::setText(const std::string& ansi) { SetWindowTextA(hwnd_, ansi.c_str()); }

std::wstring Control::caption() const {
    int n = GetWindowTextLengthW(hwnd_);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(hwnd_, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

void Control::setCaption(const std::wstring& caption) { SetWindowTextW(hwnd_, caption.c_str()); }

void Control::command(WORD) {}
LRESULT Control::notify(NMHDR*) { return 0; }
HBRUSH Control::colour(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return windowBrush();
}

HFONT defaultFont() {
    // Created once at the first call and shared by the controls, so no control may delete it.
    static HFONT font = [] {
        LOGFONTW lf{};
        // A negative height asks for the character height, without the internal leading.
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfQuality = ANTIALIASED_QUALITY;
        lstrcpyW(lf.lfFaceName, L"宋体");
        return CreateFontIndirectW(&lf);
    }();
    return font;
}

// A system colour brush belongs to Windows and must not be deleted.
HBRUSH windowBrush() { return GetSysColorBrush(COLOR_WINDOW); }

// The fixed id 1 means that a repeated call for the same window does not install the procedure
// twice.
void forwardChildNotifications(HWND hwnd) { SetWindowSubclass(hwnd, forwardingProc, 1, 0); }

LRESULT forwardToChild(HWND, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = false;
    switch (msg) {
    case WM_COMMAND:
        // Menu and accelerator commands carry a null lParam, so they find no control and stay
        // unhandled.
        if (Control* child = Control::fromHandle(reinterpret_cast<HWND>(lParam))) {
            handled = true;
            // guard keeps a handler's exception from travelling out through the window procedure
            // into system code.
            Application::instance().guard([&] { child->command(HIWORD(wParam)); });
        }
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (Control* child = Control::fromHandle(header->hwndFrom)) {
            handled = true;
            // This stays the answer if notify throws, since guard swallows the exception.
            LRESULT result = 0;
            Application::instance().guard([&] { result = child->notify(header); });
            return result;
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        if (Control* child = Control::fromHandle(reinterpret_cast<HWND>(lParam))) {
            handled = true;
            return reinterpret_cast<LRESULT>(child->colour(reinterpret_cast<HDC>(wParam)));
        }
        return 0;
    default:
        return 0;
    }
}

}  // namespace winui
