/*
 * Wraps the system push button and check box, turning the BN_CLICKED code that the parent forwards
 * to command into the onClick event.
 */
#include "winui/button.h"

namespace winui {

Button::Button(HWND parent, const Bounds& bounds, const std::wstring& caption) {
    create(parent, L"BUTTON", caption, BS_PUSHBUTTON | WS_TABSTOP, 0, bounds);
}

void Button::click() {
    if (onClick) onClick();
}

void Button::command(WORD code) {
    if (code == BN_CLICKED) click();
}

CheckBox::CheckBox(HWND parent, const Bounds& bounds, const std::wstring& caption) {
    create(parent, L"BUTTON", caption, BS_AUTOCHECKBOX | WS_TABSTOP, 0, bounds);
}

bool CheckBox::checked() const { return SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::setChecked(bool checked) {
    if (checked == this->checked()) return;
    // BM_SETCHECK sends no BN_CLICKED, so the event is raised here by hand, after the new state is
    // in place.
    SendMessageW(handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (onClick) onClick();
}

void CheckBox::command(WORD code) {
    // The box has toggled itself by the time the click arrives.
    if (code == BN_CLICKED && onClick) onClick();
}

}  // namespace winui
