#include "winui/edit.h"

#include "winui/label.h"

#include <algorithm>

namespace winui {

Edit::Edit(HWND parent, const EditCreateArgs& args) {
    DWORD style = WS_TABSTOP | (args.multiLine ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN : ES_AUTOHSCROLL);
    if (args.verticalScrollBar) style |= WS_VSCROLL;
    if (args.readOnly) style |= ES_READONLY;
    if (args.border) style |= WS_BORDER;
    create(parent, L"EDIT", L"", style, 0, args.bounds);
    // Text boxes hold whatever length the user or the program puts in them.
    SendMessageW(handle(), EM_SETLIMITTEXT, 0, 0);
}

void Edit::setText(const std::string& ansi) {
    if (ansi == text()) return;
    settingText_ = true;
    Control::setText(ansi);
    settingText_ = false;
    if (onChange) onChange();
}

void Edit::appendLine(const std::wstring& line) {
    // Only the end of the text is looked at: reading the whole of it for each line made
    // every line of a long log cost more than the one before.
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(handle()));
    std::wstring added = line + L"\r\n";
    if (end != 0 && !endsWithLineBreak(end)) added = L"\r\n" + added;
    SendMessageW(handle(), EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

bool Edit::endsWithLineBreak(WPARAM end) const {
    // The line that holds the end begins there only after a line break.
    const LRESULT lastLine = SendMessageW(handle(), EM_LINEFROMCHAR, end, 0);
    return SendMessageW(handle(), EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0) == static_cast<LRESULT>(end);
}

std::vector<std::wstring> Edit::lines() const {
    std::vector<std::wstring> result;
    std::wstring text = caption();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

void Edit::command(WORD code) {
    if (code == EN_CHANGE && !settingText_ && onChange) onChange();
}

namespace {

// The label is as wide as its text, so a caption longer than the edit is not cut.
int captionWidth(HWND parent, const std::wstring& caption) {
    HDC dc = GetDC(parent);
    HGDIOBJ old = SelectObject(dc, defaultFont());
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
    return size.cx;
}

}  // namespace

LabeledEdit::LabeledEdit(HWND parent, const Bounds& bounds, const std::wstring& label)
    : Edit(parent, EditCreateArgs{.bounds = bounds}),
      label_(std::make_unique<Label>(
          parent, Bounds{bounds.left, bounds.top - 15, std::max(bounds.width, captionWidth(parent, label)), 12},
          label)) {}

LabeledEdit::~LabeledEdit() = default;

void LabeledEdit::setVisible(bool visible) {
    Edit::setVisible(visible);
    label_->setVisible(visible);
}

}  // namespace winui
