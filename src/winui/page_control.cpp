/*
 * Keeps a tab control and a list of panels in step, tab i belonging to pages_[i]. Both ways of
 * changing the tab, by the user through notify() and by code through setActiveIndex(), end in
 * showActivePage(), which shows one panel and hides the others.
 */
#include "winui/page_control.h"

#include <commctrl.h>

namespace winui {

PageControl::PageControl(HWND parent, const Bounds& bounds) {
    create(parent, WC_TABCONTROLW, L"", TCS_BUTTONS | WS_CLIPCHILDREN | WS_TABSTOP,
           WS_EX_CONTROLPARENT, bounds);
    forwardChildNotifications(handle());
}

PageControl::~PageControl() { pages_.clear(); }

Panel& PageControl::addPage(const std::wstring& caption) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    std::wstring text = caption;
    item.pszText = text.data();
    int index = static_cast<int>(pages_.size());
    SendMessageW(handle(), TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    RECT area;
    // Measured after the tab is inserted, since TCM_ADJUSTRECT leaves out the room that the tabs
    // take.
    GetClientRect(handle(), &area);
    SendMessageW(handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    pages_.push_back(std::make_unique<Panel>(
        handle(), Bounds{area.left, area.top, area.right - area.left, area.bottom - area.top}));
    showActivePage();
    return *pages_.back();
}

int PageControl::activeIndex() const { return static_cast<int>(SendMessageW(handle(), TCM_GETCURSEL, 0, 0)); }

void PageControl::setActiveIndex(int index) {
    SendMessageW(handle(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the pages are switched here.
    showActivePage();
}

void PageControl::showActivePage() {
    int active = activeIndex();
    // With no tab selected the index is -1, which matches no page, and all are hidden.
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(static_cast<int>(i) == active);
}

LRESULT PageControl::notify(NMHDR* header) {
    if (header->code == TCN_SELCHANGE) showActivePage();
    return 0;
}

}  // namespace winui
