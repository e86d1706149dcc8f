/*
 * Keeps the busy flag and changes the pointer at once, without waiting for a mouse move.
 */
#include "winui/screen_cursor.h"

#include <windows.h>

namespace winui {

namespace {
bool busy = false;
}

bool screenCursorBusy() { return busy; }

void setScreenCursorBusy(bool isBusy) {
    busy = isBusy;
    SetCursor(LoadCursorW(nullptr, isBusy ? IDC_WAIT : IDC_ARROW));
}

}  // namespace winui
