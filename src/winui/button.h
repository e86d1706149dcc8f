#pragma once
#include "winui/control.h"

#include <functional>

namespace winui {

class Button : public Control {
public:
    Button(HWND parent, const Bounds& bounds, const std::wstring& caption);
    // Runs exactly what a user's click runs; errors go up to the caller.
    void click();
    std::function<void()> onClick;

    void command(WORD code) override;
};

// A check box whose click event runs at every change of its state, whether the user or
// the program made it.
class CheckBox : public Control {
public:
    CheckBox(HWND parent, const Bounds& bounds, const std::wstring& caption);
    bool checked() const;
    // Raises the click event only when the state really changes; errors go up.
    void setChecked(bool checked);
    std::function<void()> onClick;

    void command(WORD code) override;
};

}  // namespace winui
