#include "winui/dialog_service.h"

#include "winui/application.h"
#include "winui/form.h"
#include "winui/text.h"

#include <windows.h>
#include <shlobj.h>

namespace winui {

namespace {

// Boxes belong to the main form while it is on screen, so they stay in front of it.
HWND boxOwner() {
    Application& app = Application::instance();
    Form* form = app.mainForm();
    return form && IsWindowVisible(form->handle()) ? form->handle() : app.handle();
}

}  // namespace

void SystemDialogService::showMessage(const std::wstring& text) {
    MessageBoxW(boxOwner(), text.c_str(), Application::instance().title().c_str(), MB_OK);
}

void SystemDialogService::showError(const std::wstring& text) {
    MessageBoxW(boxOwner(), text.c_str(), Application::instance().title().c_str(), MB_OK | MB_ICONERROR);
}

std::optional<std::string> SystemDialogService::browseForFolder(const std::wstring& title) {
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = Application::instance().handle();
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The browser is modal for the whole program, not only for its owner.
    Form* form = Application::instance().mainForm();
    if (form) EnableWindow(form->handle(), FALSE);
    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    if (form) EnableWindow(form->handle(), TRUE);
    if (!chosen) return std::nullopt;
    // The path is data of the program, so it is handed on in the ANSI code page.
    char path[MAX_PATH] = {};
    BOOL ok = SHGetPathFromIDListA(chosen, path);
    CoTaskMemFree(chosen);
    if (!ok) return std::string();
    return std::string(path);
}

}  // namespace winui
