/*
 * Runs the program around one application object and its hidden window, which takes timer
 * messages, taskbar commands and the close request and passes them to the timer service, the
 * application object and the main form. The window has to exist before forms that it owns, so
 * initialize comes first and run last. Event handlers go through guard, which turns an escaping
 * exception into an error box.
 */
#include "winui/application.h"

#include "winui/form.h"
#include "winui/text.h"
#include "winui/window_class.h"

#include <commctrl.h>
#include <objbase.h>

namespace winui {

namespace {

const wchar_t* const kApplicationClass = L"WinUiApplication";

}  // namespace

// Both services exist from construction, so either can be replaced before initialize runs.
Application::Application()
    : dialogs_(std::make_unique<SystemDialogService>()), timers_(std::make_unique<SystemTimerService>()) {}

Application& Application::instance() {
    static Application application;
    return application;
}

void Application::initialize() {
    // The window handle doubles as the mark that setup is done; a second call changes nothing.
    if (handle_) return;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);

    registerWindowClass(
        {.name = kApplicationClass, .proc = windowProc, .icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON")});
    // A window of no size in the middle of the screen: it carries the program's taskbar
    // button and owns the main form, so the form itself never gets a button.
    int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    handle_ = createWindow({.className = kApplicationClass,
                            .text = title_,
                            .style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            .left = x,
                            .top = y});
}

void Application::setTitle(const std::wstring& title) {
    title_ = title;
    // Before initialize there is no window yet; the stored title is then used when it is created.
    if (handle_) SetWindowTextW(handle_, title_.c_str());
}

void Application::processMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The quit message has been taken off the queue here, so it is posted again for the
            // outer loop in run to see.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Application::showMainFormAtStart() {
    if (mainForm_ && showMainForm_ && !mainForm_->closed()) mainForm_->show();
}

void Application::run() {
    showMainFormAtStart();
    MSG msg;
    // closed() is tested before GetMessageW, which would otherwise wait for another message after
    // the form has closed. The comparison with 0 ends the loop both on WM_QUIT (0) and on an error
    // (-1).
    while (mainForm_ && !mainForm_->closed() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // IsDialogMessageW moves the focus on Tab and the like; a message it has processed must
        // not be dispatched a second time.
        if (!IsDialogMessageW(mainForm_->handle(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void Application::guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        // Whatever else escapes a handler still ends only that handler.
        dialogs_->showError(errorBoxText("Unknown error"));
    }
}

void Application::showException(const std::exception& error) { dialogs_->showError(errorBoxText(error.what())); }

void Application::formVisibilityChanged() {
    if (!handle_) return;
    bool anyVisible = mainForm_ && mainForm_->visibleFlag();
    ShowWindow(handle_, anyVisible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void Application::minimize() {
    if (!handle_ || minimized()) return;
    ShowWindow(handle_, SW_MINIMIZE);
    // Owned windows leave with their owner; the main form goes explicitly as well, so it
    // never stays on screen beside an iconic owner.
    if (mainForm_) ShowWindow(mainForm_->handle(), SW_HIDE);
}

void Application::restore() {
    if (!handle_ || !minimized()) return;
    ShowWindow(handle_, SW_RESTORE);
    // The form's own flag decides, so a form that is meant to be hidden does not appear on
    // restore.
    if (mainForm_ && mainForm_->visibleFlag()) ShowWindow(mainForm_->handle(), SW_SHOW);
}

bool Application::minimized() const { return handle_ && IsIconic(handle_); }

void Application::removeTaskbarButton() {
    if (!handle_) return;
    // The taskbar takes up a changed window style only when the window is hidden and shown again,
    // so it is hidden first.
    ShowWindow(handle_, SW_HIDE);
    SetWindowLongA(handle_, GWL_EXSTYLE, GetWindowLongA(handle_, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

LRESULT CALLBACK Application::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        SystemTimerService::dispatch(wParam);
        return 0;
    // Windows uses the low four bits of wParam itself, so they are masked off: 0xF022 still counts
    // as SC_MINIMIZE, 0xF020.
    case WM_SYSCOMMAND:
        // The button on the taskbar stands for the whole program.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            instance().minimize();
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            instance().restore();
            return 0;
        }
        break;
    case WM_CLOSE:
        if (Form* form = instance().mainForm_) form->close();
        // Returning here keeps DefWindowProcW from destroying the application window; the form
        // decides what closing does.
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring errorBoxText(const std::string& utf8Message) {
    std::wstring text = wideFromUtf8(utf8Message);
    // "Disk full" becomes "Disk full.", while "Done." and "Done!" stay as they are, since "!"
    // sorts before the full stop.
    if (!text.empty() && text.back() > L'.') text += L'.';
    return text;
}

}  // namespace winui
