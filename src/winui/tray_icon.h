#pragma once
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace winui {

class PopupMenu;

enum class BalloonIcon { None, Info, Warning, Error };

// An icon in the notification area with a hint, a click event and a context menu. It
// puts itself back when the shell re-creates its taskbar and leaves with the object.
class TrayIcon {
public:
    TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon();

    const std::wstring& hint() const { return hint_; }
    void setHint(const std::wstring& hint);
    void setIcon(HICON icon);
    // An image list to show from, by index; setting the index shows that image.
    void setIcons(std::vector<HICON> icons) { icons_ = std::move(icons); }
    int iconIndex() const { return iconIndex_; }
    void setIconIndex(int index);
    bool visible() const { return visible_; }
    // Making a visible icon visible again adds nothing.
    void setVisible(bool visible);
    void setPopupMenu(PopupMenu* menu) { menu_ = menu; }

    // A balloon replaces any shown before it; hiding clears its text.
    void showBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon, unsigned timeoutSeconds);
    void hideBalloon();

    HWND handle() const { return hwnd_; }
    std::function<void()> onClick;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void handleMouse(UINT event);
    NOTIFYICONDATAW data(UINT flags) const;
    void add();
    void modify(UINT flags);

    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;
    std::vector<HICON> icons_;
    int iconIndex_ = 0;
    std::wstring hint_;
    bool visible_ = false;
    PopupMenu* menu_ = nullptr;
};

}  // namespace winui
