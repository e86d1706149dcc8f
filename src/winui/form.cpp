/*
 * Runs top-level forms and plain container panels on Win32 windows. A form's messages arrive at
 * windowProc(), which handles the busy cursor, the minimizing of the main form and closing by
 * itself, offers the rest to forwardToChild(), and leaves what stays unhandled to the system.
 * show() and hide() set the visible flag before they tell the application, which follows it.
 */
#include "winui/form.h"

#include "winui/application.h"
#include "winui/screen_cursor.h"
#include "winui/window_class.h"

namespace winui {

namespace {

const wchar_t* const kFormClass = L"WinUiForm";
const wchar_t* const kPanelClass = L"WinUiPanel";

LRESULT CALLBACK panelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = forwardToChild(hwnd, msg, wParam, lParam, handled);
    return handled ? result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

void registerClass(const wchar_t* name, WNDPROC proc) {
    registerWindowClass({.name = name, .proc = proc, .cursor = LoadCursorW(nullptr, IDC_ARROW), .background = windowBrush()});
}

}  // namespace

Form::Form(const FormCreateArgs& args) {
    registerClass(kFormClass, windowProc);
    DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    if (args.systemMenu) style |= WS_SYSMENU;
    if (args.minimizeBox) style |= WS_MINIMIZEBOX;
    DWORD exStyle = args.stayOnTop ? WS_EX_TOPMOST : 0;
    // The arguments give the client size, so the frame is added around it: with 8 pixels on each
    // side, 0 to 400 becomes -8 to 408, and right - left gives a width of 416.
    RECT rect{0, 0, args.clientWidth, args.clientHeight};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    adopt(createWindow({.exStyle = exStyle,
                        .className = kFormClass,
                        .text = args.caption,
                        .style = style,
                        .left = CW_USEDEFAULT,
                        .top = CW_USEDEFAULT,
                        .width = rect.right - rect.left,
                        .height = rect.bottom - rect.top,
                        .parent = Application::instance().handle()}));
}

Form::~Form() {
    // Leaves the application no pointer to a form that is gone.
    if (Application::instance().mainForm() == this) Application::instance().setMainForm(nullptr);
}

void Form::show() {
    // The flag still holds the old state here, so a form already shown is not moved.
    if (!visibleFlag_ && desktopCentred_) centreOnDesktop();
    visibleFlag_ = true;
    Application::instance().formVisibilityChanged();
    Application::instance().restore();
    // SW_SHOW would leave a minimized window minimized.
    ShowWindow(handle(), IsIconic(handle()) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(handle());
    BringWindowToTop(handle());
}

void Form::hide() {
    visibleFlag_ = false;
    ShowWindow(handle(), SW_HIDE);
    Application::instance().formVisibilityChanged();
}

void Form::close() {
    if (closed_) return;
    // Set before the handler runs, so that a close() called from within onClose returns at once.
    closed_ = true;
    if (onClose) Application::instance().guard(onClose);
    hide();
    if (Application::instance().mainForm() == this) PostQuitMessage(0);
}

void Form::setStayOnTop(bool onTop) {
    SetWindowPos(handle(), onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Form::setIcon(HICON icon) {
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Form::repaint() {
    // RDW_UPDATENOW has the painting done before the call returns, not when the message loop next
    // runs.
    RedrawWindow(handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Form::centreOnDesktop() {
    RECT rect;
    GetWindowRect(handle(), &rect);
    // The outer size counts, frame included: a window 800 wide on a screen of 1920 starts at (1920
    // - 800) / 2 = 560.
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // The whole desktop, taskbar included, as the framework centres its forms.
    SetWindowPos(handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Form::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR && screenCursorBusy()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // TRUE ends the handling, which keeps a child control from setting its own cursor over the
        // wait cursor.
        return TRUE;
    }
    // The system uses the low four bits of the command itself, so they are masked off before
    // comparing. Forms other than the main one minimize in the default way.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE &&
        Application::instance().mainForm() == Control::fromHandle(hwnd)) {
        Application::instance().minimize();
        return 0;
    }
    if (msg == WM_CLOSE) {
        if (auto* form = dynamic_cast<Form*>(Control::fromHandle(hwnd))) form->close();
        // The default handling would destroy the window, whereas close() only hides it.
        return 0;
    }
    bool handled = false;
    LRESULT result = forwardToChild(hwnd, msg, wParam, lParam, handled);
    return handled ? result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

Panel::Panel(HWND parent, const Bounds& bounds) {
    registerClass(kPanelClass, panelProc);
    // WS_EX_CONTROLPARENT lets Tab navigation reach the controls inside the panel.
    create(parent, kPanelClass, L"", WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, bounds);
}

}  // namespace winui
