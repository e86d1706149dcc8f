/*
 * Puts a shortcut to the running program on the user's desktop. CreateDesktopShortcut finds the
 * folder through the registry, builds the link path and description, and has CreateShortcut write
 * the link through the shell's COM objects. The main window calls it at every start.
 */
#include "wallchanger/Unit_CreateSoftLink.h"

#include "core/url.h"
#include "core/maker.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/registry.h"
#include "winui/text.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

std::string GetShellFolder(const std::string& name) {
    winui::Registry reg(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    if (!reg.openKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")) return {};
    // The backslash is added so that callers can append a file name directly: "D:\Desk" becomes
    // "D:\Desk\".
    return reg.readString(name) + "\\";
}

bool CreateShortcut(const std::string& target, const std::string& linkFile, const std::string& description) {
    winui::ComPtr<IShellLinkA> link;
    // COM must already be initialized on the calling thread, or this fails and no link is written.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.putVoid())))
        return false;
    link->SetPath(target.c_str());
    link->SetDescription(description.c_str());
    // The link object is saved through its second interface, which takes a wide-character path.
    winui::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.putVoid()))) return false;
    // A shortcut that was never written (its folder missing, no right to write there) is no
    // shortcut, so the failure is reported like a missing link object.
    return SUCCEEDED(file->Save(winui::wideFromAnsi(linkFile).c_str(), TRUE));
}

void CreateDesktopShortcut() {
    std::string linkFile = GetShellFolder("Desktop") + "Muralshift.lnk";
    std::string target = winui::programPath();
    std::string description = std::string("Quillhaven ") + core::hostOf(maker::MakerSiteUrl);
    if (!CreateShortcut(target, linkFile, description))
        winui::Application::instance().dialogs().showMessage(L"创建快捷方式失败");
}
