#pragma once
#include "winui/control.h"

#include <functional>
#include <string>

namespace winui {

struct FormCreateArgs {
    std::wstring caption;
    int clientWidth = 0;
    int clientHeight = 0;
    bool minimizeBox = true;
    bool systemMenu = true;
    bool stayOnTop = false;
};

// A top-level window owned by the application window. Besides its real on-screen state it
// keeps the framework's visible flag: show() sets it, hide() clears it, and the
// application window follows it. ShowWindow on handle() changes only the real state.
class Form : public Control {
public:
    explicit Form(const FormCreateArgs& args);
    ~Form() override;

    bool visibleFlag() const { return visibleFlag_; }
    // Sets the visible flag, shows the window and brings it to the front.
    void show();
    void hide();
    // Closing runs onClose first, then hides the form; it ends the program when this is
    // the application's main form. A form closes once.
    void close();
    std::function<void()> onClose;
    bool closed() const { return closed_; }

    void setStayOnTop(bool onTop);

    // Centres the window on the desktop when it is next shown.
    void setDesktopCentred(bool centred) { desktopCentred_ = centred; }
    void setIcon(HICON icon);
    void repaint();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void centreOnDesktop();

    bool visibleFlag_ = false;
    bool desktopCentred_ = false;
    bool closed_ = false;
};

// A plain child window that holds other controls and passes their notifications on.
class Panel : public Control {
public:
    Panel(HWND parent, const Bounds& bounds);
};

}  // namespace winui
