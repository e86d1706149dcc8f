/*
 * Wraps the system drop-down list; its items and selection live in the window, not in this object.
 */
#include "winui/combo_box.h"

namespace winui {

ComboBox::ComboBox(HWND parent, const Bounds& bounds) {
    create(parent, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, bounds);
}

void ComboBox::add(const std::wstring& item) {
    SendMessageW(handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int ComboBox::selectedIndex() const { return static_cast<int>(SendMessageW(handle(), CB_GETCURSEL, 0, 0)); }

// An index of -1 clears the selection; CB_SETCURSEL sends no change notification.
void ComboBox::setSelectedIndex(int index) { SendMessageW(handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

}  // namespace winui
