#pragma once
#include <optional>
#include <string>

namespace winui {

// Everything modal that the programs show goes through here, so tests can record what a
// user would see and answer for the user.
class DialogService {
public:
    virtual ~DialogService() = default;
    // A plain message box: the text, an OK button, the application title as caption.
    virtual void showMessage(const std::wstring& text) = 0;
    // The default error box: like a message box, with the error icon.
    virtual void showError(const std::wstring& text) = 0;
    // The system folder browser rooted at the desktop; the chosen ANSI path, or nothing
    // when the user cancels.
    virtual std::optional<std::string> browseForFolder(const std::wstring& title) = 0;
};

// The real boxes and browser, owned by the application window.
class SystemDialogService : public DialogService {
public:
    void showMessage(const std::wstring& text) override;
    void showError(const std::wstring& text) override;
    std::optional<std::string> browseForFolder(const std::wstring& title) override;
};

}  // namespace winui
