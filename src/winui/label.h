#pragma once
#include "winui/control.h"

#include <functional>

namespace winui {

class Label : public Control {
public:
    Label(HWND parent, const Bounds& bounds, const std::wstring& caption);
    std::function<void()> onClick;

    void command(WORD code) override;
};

}  // namespace winui
