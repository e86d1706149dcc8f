#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace winui {

// A context menu of text items and separators; each item runs its own handler.
class PopupMenu {
public:
    PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    ~PopupMenu();

    // A caption of "-" makes a separator line. Returns the item's position.
    int addItem(const std::wstring& caption, std::function<void()> onClick = {});
    std::wstring caption(int index) const;
    int count() const { return static_cast<int>(items_.size()); }
    // Runs the item's handler as a click on it does; errors go up.
    void click(int index);
    // Opens the menu at a screen point for `owner` and runs the chosen item.
    void popup(HWND owner, POINT at);

private:
    struct Item {
        std::wstring caption;
        std::function<void()> onClick;
    };
    HMENU menu_;
    std::vector<Item> items_;
};

}  // namespace winui
