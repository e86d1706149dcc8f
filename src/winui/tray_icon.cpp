/*
 * Keeps one notification icon in step with the object's fields through a hidden window that
 * receives the shell's messages. Setters store their value first and tell the shell only while the
 * icon is visible; add() sends the stored icon and hint, so what was set while hidden appears
 * later. Mouse events come back through windowProc to handleMouse.
 */
#include "winui/tray_icon.h"

#include "winui/application.h"
#include "winui/popup_menu.h"
#include "winui/window_class.h"

#include <shellapi.h>

namespace winui {

namespace {

const wchar_t* const kTrayClass = L"WinUiTrayIcon";
constexpr UINT kCallbackMessage = WM_APP + 1;

UINT taskbarCreatedMessage() {
    static UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

template <size_t N>
void copyText(wchar_t (&target)[N], const std::wstring& text) {
    // Cuts text that is too long and always ends it with a null: an array of 128 keeps at most 127
    // characters.
    lstrcpynW(target, text.c_str(), static_cast<int>(N));
}

}  // namespace

TrayIcon::TrayIcon() {
    registerWindowClass({.name = kTrayClass, .proc = windowProc});
    // A hidden top-level window (not message-only) so that it hears the shell's
    // broadcast when the taskbar is re-created.
    hwnd_ = createWindow({.exStyle = WS_EX_TOOLWINDOW, .className = kTrayClass, .style = WS_POPUP});
    // Messages sent while the window is being created find no object here yet, so windowProc hands
    // them to DefWindowProcW.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    taskbarCreatedMessage();
}

TrayIcon::~TrayIcon() {
    // The shell knows the icon by its window, so it is removed while that window still exists.
    setVisible(false);
    DestroyWindow(hwnd_);
}

// The shell identifies an icon by hWnd and uID together, so adding, changing and deleting all
// build on this one function. The flags tell the shell which of the filled fields to read.
NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = 1;
    nid.uFlags = flags;
    nid.uCallbackMessage = kCallbackMessage;
    nid.hIcon = icon_;
    copyText(nid.szTip, hint_);
    return nid;
}

void TrayIcon::add() {
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    Shell_NotifyIconW(NIM_ADD, &nid);
}

void TrayIcon::modify(UINT flags) {
    if (!visible_) return;
    NOTIFYICONDATAW nid = data(flags);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayIcon::setHint(const std::wstring& hint) {
    hint_ = hint;
    modify(NIF_TIP);
}

void TrayIcon::setIcon(HICON icon) {
    icon_ = icon;
    modify(NIF_ICON);
}

void TrayIcon::setIconIndex(int index) {
    iconIndex_ = index;
    // An index outside the list is remembered but leaves the current icon showing. Replacing the
    // list does not redraw either; the index has to be set again.
    if (index >= 0 && static_cast<size_t>(index) < icons_.size()) setIcon(icons_[static_cast<size_t>(index)]);
}

void TrayIcon::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        add();
    } else {
        NOTIFYICONDATAW nid = data(0);
        Shell_NotifyIconW(NIM_DELETE, &nid);
    }
}

void TrayIcon::showBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon,
                           unsigned timeoutSeconds) {
    hideBalloon();
    NOTIFYICONDATAW nid = data(NIF_INFO);
    copyText(nid.szInfoTitle, title);
    copyText(nid.szInfo, text);
    nid.uTimeout = timeoutSeconds * 1000;
    static const DWORD kinds[] = {NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR};
    // Indexed by the enum's value, so the table must keep the order of BalloonIcon: Warning is 2
    // and gives NIIF_WARNING.
    nid.dwInfoFlags = kinds[static_cast<int>(icon)];
    if (visible_) Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayIcon::hideBalloon() {
    // NIF_INFO with the empty szInfo left by data() is how the shell is told to remove a balloon.
    NOTIFYICONDATAW nid = data(NIF_INFO);
    if (visible_) Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayIcon::handleMouse(UINT event) {
    if (event == WM_LBUTTONUP) {
        if (onClick) Application::instance().guard(onClick);
    } else if (event == WM_RBUTTONUP && menu_) {
        POINT at;
        GetCursorPos(&at);
        menu_->popup(hwnd_, at);
    }
}

LRESULT CALLBACK TrayIcon::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* tray = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (tray && msg == kCallbackMessage) {
        tray->handleMouse(static_cast<UINT>(lParam));
        return 0;
    }
    if (tray && msg == taskbarCreatedMessage()) {
        // A new taskbar has none of the old icons. add() is called directly because visible_ is
        // still true and setVisible(true) would return at once.
        if (tray->visible_) tray->add();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace winui
