/*
 * Builds a system menu alongside a list of handlers, and turns the command the user picks back
 * into a position in that list.
 */
#include "winui/popup_menu.h"

#include "winui/application.h"

namespace winui {

PopupMenu::PopupMenu() : menu_(CreatePopupMenu()) {}

PopupMenu::~PopupMenu() { DestroyMenu(menu_); }

int PopupMenu::addItem(const std::wstring& caption, std::function<void()> onClick) {
    int index = count();
    // Ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen. Separators use up an
    // id and a list entry too, so id - 1 stays the position.
    UINT id = static_cast<UINT>(index + 1);
    if (caption == L"-")
        AppendMenuW(menu_, MF_SEPARATOR, id, nullptr);
    else
        AppendMenuW(menu_, MF_STRING, id, caption.c_str());
    items_.push_back(Item{caption, std::move(onClick)});
    return index;
}

std::wstring PopupMenu::caption(int index) const { return items_.at(static_cast<size_t>(index)).caption; }

void PopupMenu::click(int index) {
    const Item& item = items_.at(static_cast<size_t>(index));
    if (item.onClick) item.onClick();
}

void PopupMenu::popup(HWND owner, POINT at) {
    // The owner must be in front, or the menu would not close when the user clicks away.
    SetForegroundWindow(owner);
    UINT id = static_cast<UINT>(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    // This empty message makes the owner switch tasks back, without which the menu could close at
    // once when next opened.
    PostMessageW(owner, WM_NULL, 0, 0);
    if (id >= 1 && id <= items_.size()) Application::instance().guard([&] { click(static_cast<int>(id) - 1); });
}

}  // namespace winui
