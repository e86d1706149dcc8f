#pragma once
#include "winui/control.h"

namespace winui {

// A framed box that holds other controls.
class GroupBox : public Control {
public:
    GroupBox(HWND parent, const Bounds& bounds, const std::wstring& caption);
};

}  // namespace winui
