#include "winui/label.h"

namespace winui {

Label::Label(HWND parent, const Bounds& bounds, const std::wstring& caption) {
    create(parent, L"STATIC", caption, SS_LEFT | SS_NOTIFY, 0, bounds);
}

void Label::command(WORD code) {
    if (code == STN_CLICKED && onClick) onClick();
}

}  // namespace winui
