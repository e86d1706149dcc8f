/*
 * Wraps a LISTBOX control whose items stay in the control itself: there is no copy here, so each
 * count or text is asked for by message. Item texts go through the ANSI messages, and item() and
 * remove() pass checkIndex first.
 */
#include "winui/list_box.h"

#include "winui/error.h"

namespace winui {

ListBox::ListBox(HWND parent, const ListBoxCreateArgs& args) {
    DWORD style = WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS;
    if (args.multiSelect) style |= LBS_EXTENDEDSEL;
    if (args.sorted) style |= LBS_SORT;
    create(parent, L"LISTBOX", L"", style, 0, args.bounds);
    SendMessageW(handle(), LB_SETITEMHEIGHT, 0, args.itemHeight);
}

int ListBox::count() const { return static_cast<int>(SendMessageA(handle(), LB_GETCOUNT, 0, 0)); }

void ListBox::checkIndex(int index) const {
    if (index < 0 || index >= count()) throw Error("List index out of bounds (" + std::to_string(index) + ")");
}

std::string ListBox::item(int index) const {
    checkIndex(index);
    LRESULT n = SendMessageA(handle(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    // The buffer has one byte more for the NUL that LB_GETTEXT writes. Its result replaces the
    // first length, which may be too large when ANSI and Unicode are mixed; an error is negative
    // and gives empty text.
    n = SendMessageA(handle(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

std::vector<std::string> ListBox::items() const {
    std::vector<std::string> all;
    int n = count();
    all.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all.push_back(item(i));
    return all;
}

void ListBox::add(const std::string& ansi) {
    // Goes to the end, or to its sorted place in a list made with `sorted`, which can shift the
    // indexes of other items.
    SendMessageA(handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
}

void ListBox::remove(int index) {
    checkIndex(index);
    SendMessageA(handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void ListBox::setItems(const std::vector<std::string>& items) {
    beginUpdate();
    clear();
    for (const std::string& item : items) add(item);
    endUpdate();
}

void ListBox::clear() { SendMessageA(handle(), LB_RESETCONTENT, 0, 0); }

int ListBox::focusIndex() const {
    if (count() == 0) return -1;
    return static_cast<int>(SendMessageA(handle(), LB_GETCARETINDEX, 0, 0));
}

// Holds do not nest: the first endUpdate() turns drawing on again, including the one inside
// setItems().
void ListBox::beginUpdate() { SendMessageA(handle(), WM_SETREDRAW, FALSE, 0); }

void ListBox::endUpdate() {
    SendMessageA(handle(), WM_SETREDRAW, TRUE, 0);
    // Turning drawing on does not repaint what changed meanwhile, so the whole list is marked for
    // it.
    InvalidateRect(handle(), nullptr, TRUE);
}

void ListBox::command(WORD code) {
    if (code == LBN_SELCHANGE && onClick) onClick();
}

}  // namespace winui
