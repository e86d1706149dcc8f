/*
 * Makes a group box from the system's button class and sets up forwarding of its children's
 * notifications.
 */
#include "winui/group_box.h"

namespace winui {

GroupBox::GroupBox(HWND parent, const Bounds& bounds, const std::wstring& caption) {
    create(parent, L"BUTTON", caption, BS_GROUPBOX | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, bounds);
    forwardChildNotifications(handle());
}

}  // namespace winui
