#pragma once
#include "winui/control.h"

#include <string>
#include <vector>

namespace winui {

// The bar along the bottom edge of a form, as wide as the form and `height` pixels high,
// split into panels of given widths.
class StatusBar : public Control {
public:
    StatusBar(HWND parent, const std::vector<int>& panelWidths, int height);
    std::wstring panelText(int panel) const;
    void setPanelText(int panel, const std::wstring& text);
};

}  // namespace winui
