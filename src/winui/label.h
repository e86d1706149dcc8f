#pragma once
#include "winui/control.h"

#include <functional>
#include <vector>

namespace winui {

class Label : public Control {
public:
    Label(HWND parent, const Bounds& bounds, const std::wstring& caption);
    std::function<void()> onClick;

    void setTextColour(COLORREF colour) { textColour_ = colour; }
    // The mouse pointer shown over the label, such as IDC_HELP.
    void setCursor(HCURSOR cursor);
    // Draws the parts of the caption that runs of two or more blanks separate at these
    // distances from the label's left edge, so that the gaps keep their places (for boxes
    // laid over them) whatever the width of a blank in the font at hand. The caption
    // itself stays as it is.
    void placeParts(std::vector<int> lefts);
    // Makes the label as wide as its caption, from the place it was created at; when that
    // would pass `rightLimit` (in the parent's coordinates), it moves left until it ends
    // there. Fitted again after its caption changed, a shorter caption goes back to that
    // place rather than keeping where a longer one had moved it.
    void fitCaption(int rightLimit);

    void command(WORD code) override;
    HBRUSH colour(HDC dc) override;

private:
    static LRESULT CALLBACK labelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);
    void subclass();
    void paintParts();

    Bounds created_;
    COLORREF textColour_ = CLR_INVALID;
    HCURSOR cursor_ = nullptr;
    std::vector<int> partLefts_;
    bool subclassed_ = false;
};

}  // namespace winui
