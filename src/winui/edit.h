#pragma once
#include "winui/control.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace winui {

class Label;

struct EditCreateArgs {
    Bounds bounds;
    bool multiLine = false;
    bool verticalScrollBar = false;
    bool readOnly = false;
    bool border = true;
};

// A text box whose change event runs each time its text becomes different, and at no
// other time. When the program sets the text, the event runs inside setText and its
// errors go up to the caller.
class Edit : public Control {
public:
    Edit(HWND parent, const EditCreateArgs& args);
    void setText(const std::string& ansi);
    void clear() { setText(std::string()); }

    // A multi-line box as a list of shown lines: appending adds one whole line at the end
    // (and scrolls to it), as a log does.
    void appendLine(const std::wstring& line);
    std::vector<std::wstring> lines() const;
    std::function<void()> onChange;

    void command(WORD code) override;

private:
    // Whether the text, `end` characters long, ends with a line break.
    bool endsWithLineBreak(WPARAM end) const;

    bool settingText_ = false;
};

// An edit with its label 12 pixels high just above it; hiding one hides both.
class LabeledEdit : public Edit {
public:
    LabeledEdit(HWND parent, const Bounds& bounds, const std::wstring& label);
    ~LabeledEdit() override;
    void setVisible(bool visible);
    Label& label() { return *label_; }

private:
    std::unique_ptr<Label> label_;
};

}  // namespace winui
