#include "winui/label.h"

#include <commctrl.h>

namespace winui {

Label::Label(HWND parent, const Bounds& bounds, const std::wstring& caption) {
    create(parent, L"STATIC", caption, SS_LEFT | SS_NOTIFY, 0, bounds);
}

void Label::command(WORD code) {
    if (code == STN_CLICKED && onClick) onClick();
}

HBRUSH Label::colour(HDC dc) {
    HBRUSH brush = Control::colour(dc);
    if (textColour_ != CLR_INVALID) SetTextColor(dc, textColour_);
    return brush;
}

void Label::setCursor(HCURSOR cursor) {
    if (!cursor_) SetWindowSubclass(handle(), cursorProc, 1, reinterpret_cast<DWORD_PTR>(this));
    cursor_ = cursor;
}

LRESULT CALLBACK Label::cursorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    if (msg == WM_SETCURSOR) {
        SetCursor(reinterpret_cast<Label*>(data)->cursor_);
        return TRUE;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace winui
