#pragma once
#include "winui/control.h"

#include <functional>

namespace winui {

class Label : public Control {
public:
    Label(HWND parent, const Bounds& bounds, const std::wstring& caption);
    std::function<void()> onClick;

    void setTextColour(COLORREF colour) { textColour_ = colour; }
    // The mouse pointer shown over the label, such as IDC_HELP.
    void setCursor(HCURSOR cursor);

    void command(WORD code) override;
    HBRUSH colour(HDC dc) override;

private:
    static LRESULT CALLBACK cursorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);

    COLORREF textColour_ = CLR_INVALID;
    HCURSOR cursor_ = nullptr;
};

}  // namespace winui
