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

Application::Application()
    : dialogs_(std::make_unique<SystemDialogService>()), timers_(std::make_unique<SystemTimerService>()) {}

Application& Application::instance() {
    static Application application;
    return application;
}

void Application::initialize() {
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
    if (handle_) SetWindowTextW(handle_, title_.c_str());
}

void Application::processMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Application::run() {
    if (mainForm_ && showMainForm_ && !mainForm_->closed()) mainForm_->show();
    MSG msg;
    while (mainForm_ && !mainForm_->closed() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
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
    }
}

void Application::showException(const std::exception& error) { dialogs_->showError(errorBoxText(error.what())); }

void Application::formVisibilityChanged() {
    if (!handle_) return;
    bool anyVisible = mainForm_ && mainForm_->visibleFlag();
    ShowWindow(handle_, anyVisible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

LRESULT CALLBACK Application::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        SystemTimerService::dispatch(wParam);
        return 0;
    case WM_SYSCOMMAND:
        // The button on the taskbar stands for the main form.
        if ((wParam & 0xFFF0) == SC_RESTORE || (wParam & 0xFFF0) == SC_MINIMIZE) {
            if (Form* form = instance().mainForm_) ShowWindow(form->handle(), (wParam & 0xFFF0) == SC_RESTORE ? SW_RESTORE : SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (Form* form = instance().mainForm_) form->close();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring errorBoxText(const std::string& utf8Message) {
    std::wstring text = wideFromUtf8(utf8Message);
    if (!text.empty() && text.back() > L'.') text += L'.';
    return text;
}

}  // namespace winui
