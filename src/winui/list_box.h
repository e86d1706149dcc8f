#pragma once
#include "winui/control.h"

#include <functional>
#include <string>
#include <vector>

namespace winui {

struct ListBoxCreateArgs {
    Bounds bounds;
    bool multiSelect = false;
    bool sorted = false;
    int itemHeight = 12;
};

// A list of ANSI text items. Its click event runs at every change of the selection, by
// mouse or keyboard.
class ListBox : public Control {
public:
    ListBox(HWND parent, const ListBoxCreateArgs& args);

    int count() const;
    // Raises "List index out of bounds (%d)" for an index outside the list.
    std::string item(int index) const;
    std::vector<std::string> items() const;
    void add(const std::string& ansi);
    // Raises "List index out of bounds (%d)" for an index outside the list.
    void remove(int index);
    // Replaces every item, as a list loads a text.
    void setItems(const std::vector<std::string>& items);
    void clear();
    // The item last clicked or moved to, selected or not; -1 when the list is empty.
    int focusIndex() const;
    // Holds repainting while many items are added.
    void beginUpdate();
    void endUpdate();

    std::function<void()> onClick;

    void command(WORD code) override;

private:
    void checkIndex(int index) const;
};

}  // namespace winui
