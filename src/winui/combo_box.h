#pragma once
#include "winui/control.h"

#include <string>

namespace winui {

// A drop-down list to pick one of fixed items from; the items are shown text.
class ComboBox : public Control {
public:
    // `bounds.height` is the height of the open list, the closed box takes the font's.
    ComboBox(HWND parent, const Bounds& bounds);

    void add(const std::wstring& item);
    // -1 when nothing is picked.
    int selectedIndex() const;
    void setSelectedIndex(int index);
};

}  // namespace winui
