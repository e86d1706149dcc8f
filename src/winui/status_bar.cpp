#include "winui/status_bar.h"

#include <commctrl.h>

namespace winui {

StatusBar::StatusBar(HWND parent, const std::vector<int>& panelWidths, int height) {
    // The bar keeps the height it is given instead of sizing itself from its font.
    RECT client;
    GetClientRect(parent, &client);
    create(parent, STATUSCLASSNAMEW, L"", CCS_NORESIZE | CCS_NOPARENTALIGN, 0,
           Bounds{0, client.bottom - height, client.right, height});
    std::vector<int> edges;
    int right = 0;
    for (size_t i = 0; i < panelWidths.size(); ++i) {
        right += panelWidths[i];
        // The last panel reaches the far end of the bar.
        edges.push_back(i + 1 == panelWidths.size() ? -1 : right);
    }
    SendMessageW(handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

std::wstring StatusBar::panelText(int panel) const {
    LRESULT n = LOWORD(SendMessageW(handle(), SB_GETTEXTLENGTHW, static_cast<WPARAM>(panel), 0));
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    SendMessageW(handle(), SB_GETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

void StatusBar::setPanelText(int panel, const std::wstring& text) {
    SendMessageW(handle(), SB_SETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace winui
