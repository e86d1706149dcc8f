#pragma once
#include <windows.h>

#include <string>

namespace winui {

// Where a control sits inside its parent, in pixels.
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A control owns its window. Containers forward the notifications of their children to
// the child's control object, which raises its events.
class Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    HWND handle() const { return hwnd_; }
    static Control* fromHandle(HWND hwnd);

    bool enabled() const;
    void setEnabled(bool enabled);
    bool visible() const;
    void setVisible(bool visible);
    void setBounds(const Bounds& bounds);

    // The window text as ANSI data, and as shown text.
    std::string text() const;
    void setText(const std::string& ansi);
    std::wstring caption() const;
    void setCaption(const std::wstring& caption);

    // Notifications forwarded by the parent: WM_COMMAND codes, WM_NOTIFY records, and
    // the colour request for the control's background.
    virtual void command(WORD code);
    virtual LRESULT notify(NMHDR* header);
    virtual HBRUSH colour(HDC dc);

protected:
    Control() = default;
    // Creates the control's window as a child of `parent` and ties it to this object.
    void create(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                const Bounds& bounds);
    void adopt(HWND hwnd);

private:
    HWND hwnd_ = nullptr;
};

// The font every window of the programs uses: "宋体", 12 pixels high, ANSI character set.
HFONT defaultFont();

// Background brush of forms and flat controls (the system window colour).
HBRUSH windowBrush();

// Makes `hwnd` pass its children's notifications on to their control objects.
void forwardChildNotifications(HWND hwnd);
LRESULT forwardToChild(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

}  // namespace winui
