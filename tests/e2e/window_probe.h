#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// Looks at another process's windows the way an accessibility tool would: by class name
// and text, through messages the system carries across processes.

std::vector<HWND> topLevelWindowsOf(DWORD processId);

// The first top-level window of the process with this class and caption, or null.
HWND findTopLevelWindow(DWORD processId, const std::wstring& className, const std::wstring& caption);

// All windows below `parent`, at any depth.
std::vector<HWND> descendantsOf(HWND parent);

std::wstring classNameOf(HWND window);

// The window's text in wide form (a status bar answers with its first panel). Throws when
// the window does not answer in time.
std::wstring textOf(HWND window);

// The first window below `parent` of the class (compared without regard to case), or null.
HWND findDescendant(HWND parent, const std::wstring& className);

// The first window below `parent` of the class with exactly this text, or null.
HWND findDescendant(HWND parent, const std::wstring& className, const std::wstring& text);

std::vector<std::wstring> listBoxItems(HWND listBox);

// Presses a button as a mouse click would; returns when the click has been handled.
void click(HWND button);

bool isChecked(HWND checkBox);

}  // namespace e2e
