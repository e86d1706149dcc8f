#include "window_probe.h"

#include <algorithm>
#include <stdexcept>

namespace e2e {

namespace {

const UINT kAnswerTimeoutMs = 10000;

LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kAnswerTimeoutMs, &result))
        throw std::runtime_error("the window did not answer message " + std::to_string(message));
    return static_cast<LRESULT>(result);
}

bool sameClass(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A top-level window's caption as the system keeps it, without asking the window, which
// may still be busy starting.
std::wstring captionOf(HWND window) {
    wchar_t caption[256];
    const int n = GetWindowTextW(window, caption, 256);
    return std::wstring(caption, n > 0 ? static_cast<std::size_t>(n) : 0);
}

BOOL CALLBACK collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> topLevelWindowsOf(DWORD processId) {
    std::vector<HWND> all;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> owned;
    for (HWND window : all) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) owned.push_back(window);
    }
    return owned;
}

HWND findTopLevelWindow(DWORD processId, const std::wstring& className, const std::wstring& caption) {
    for (HWND window : topLevelWindowsOf(processId))
        if (sameClass(classNameOf(window), className) && captionOf(window) == caption) return window;
    return nullptr;
}

std::vector<HWND> descendantsOf(HWND parent) {
    std::vector<HWND> all;
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::wstring classNameOf(HWND window) {
    wchar_t name[256];
    const int n = GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::wstring textOf(HWND window) {
    const LRESULT length = send(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

HWND findDescendant(HWND parent, const std::wstring& className) {
    for (HWND window : descendantsOf(parent))
        if (sameClass(classNameOf(window), className)) return window;
    return nullptr;
}

HWND findDescendant(HWND parent, const std::wstring& className, const std::wstring& text) {
    for (HWND window : descendantsOf(parent))
        if (sameClass(classNameOf(window), className) && textOf(window) == text) return window;
    return nullptr;
}

std::vector<std::wstring> listBoxItems(HWND listBox) {
    constexpr std::size_t kItemRoom = 64 * 1024;
    const LRESULT count = send(listBox, LB_GETCOUNT, 0, 0);
    std::vector<std::wstring> items;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = send(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length == LB_ERR) throw std::runtime_error("the list box has no item " + std::to_string(i));
        // LB_GETTEXT takes no size: the program may change the item between the two messages
        // (the updater drops its first entry as each file comes in), and a longer text would be
        // written past a buffer sized by the first answer. Far more room than any item of the
        // programs' lists takes keeps such a change inside the buffer.
        std::wstring item(std::max<std::size_t>(static_cast<std::size_t>(length) + 1, kItemRoom), L'\0');
        const LRESULT copied = send(listBox, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
        items.push_back(item);
    }
    return items;
}

void click(HWND button) { send(button, BM_CLICK, 0, 0); }

bool isChecked(HWND checkBox) { return send(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace e2e
