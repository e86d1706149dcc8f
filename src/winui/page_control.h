#pragma once
#include "winui/control.h"
#include "winui/form.h"

#include <memory>
#include <vector>

namespace winui {

// Tabs drawn as buttons over a stack of pages; each page is a panel holding controls.
class PageControl : public Control {
public:
    PageControl(HWND parent, const Bounds& bounds);
    ~PageControl() override;

    Panel& addPage(const std::wstring& caption);
    Panel& page(int index) { return *pages_.at(static_cast<size_t>(index)); }
    int activeIndex() const;
    void setActiveIndex(int index);

    LRESULT notify(NMHDR* header) override;

private:
    void showActivePage();
    std::vector<std::unique_ptr<Panel>> pages_;
};

}  // namespace winui
