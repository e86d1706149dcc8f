/*
 * Wraps a STATIC control that reports clicks, takes its own text colour and can fit its width to
 * its caption. A cursor or placed caption parts need messages that the control would answer
 * itself, so their setters store the value and call subclass(), which routes the window's messages
 * through labelProc. From then on labelProc looks at cursor_ and partLefts_ and passes on the
 * messages they do not cover.
 */
#include "winui/label.h"

#include <commctrl.h>

#include <algorithm>

namespace winui {

Label::Label(HWND parent, const Bounds& bounds, const std::wstring& caption) : created_(bounds) {
    // A static control sends STN_CLICKED only with SS_NOTIFY; without it onClick would never run.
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
    cursor_ = cursor;
    subclass();
}

void Label::placeParts(std::vector<int> lefts) {
    partLefts_ = std::move(lefts);
    subclass();
    InvalidateRect(handle(), nullptr, TRUE);
}

void Label::fitCaption(int rightLimit) {
    HDC dc = GetDC(handle());
    HGDIOBJ oldFont = SelectObject(dc, defaultFont());
    const std::wstring text = caption();
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, oldFont);
    ReleaseDC(handle(), dc);
    // Measured from created_, not from the present place: created at 100 with a limit of 300, a
    // caption 250 wide moves to 50, and one 80 wide goes back to 100.
    const int left = std::min<int>(created_.left, rightLimit - size.cx);
    setBounds(Bounds{std::max(0, left), created_.top, size.cx, created_.height});
}

void Label::subclass() {
    if (subclassed_) return;
    SetWindowSubclass(handle(), labelProc, 1, reinterpret_cast<DWORD_PTR>(this));
    subclassed_ = true;
}

namespace {

// The caption's parts between runs of two or more blanks.
std::vector<std::wstring> captionParts(const std::wstring& caption) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start < caption.size()) {
        size_t gap = caption.find(L"  ", start);
        // "Name  Size" has its gap at 4, which gives "Name"; the search goes on at 6, finds no
        // further gap and takes "Size" up to the end. Single blanks stay inside a part.
        if (gap == std::wstring::npos) gap = caption.size();
        if (gap > start) parts.push_back(caption.substr(start, gap - start));
        start = caption.find_first_not_of(L' ', gap);
        if (start == std::wstring::npos) break;
    }
    return parts;
}

}  // namespace

void Label::paintParts() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle(), &ps);
    RECT client;
    GetClientRect(handle(), &client);
    // colour(dc) also sets the text colour in dc, so it must run before the parts are drawn.
    FillRect(dc, &client, colour(dc));
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, defaultFont());
    const std::vector<std::wstring> parts = captionParts(caption());
    for (size_t i = 0; i < parts.size(); ++i) {
        const int left = i < partLefts_.size() ? partLefts_[i] : 0;
        TextOutW(dc, left, 0, parts[i].c_str(), static_cast<int>(parts[i].size()));
    }
    SelectObject(dc, oldFont);
    EndPaint(handle(), &ps);
}

LRESULT CALLBACK Label::labelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* label = reinterpret_cast<Label*>(data);
    if (msg == WM_SETCURSOR && label->cursor_) {
        SetCursor(label->cursor_);
        return TRUE;
    }
    if (msg == WM_PAINT && !label->partLefts_.empty()) {
        label->paintParts();
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace winui
