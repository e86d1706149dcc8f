#pragma once

namespace winui {

// The program-wide cursor: while busy, every window of the program shows the hourglass.
bool screenCursorBusy();
void setScreenCursorBusy(bool busy);

}  // namespace winui
