#include "winui/system_folder.h"

#include "winui/error.h"

namespace winui {

namespace {

// SetDefaultDllDirectories and the LOAD_LIBRARY_SEARCH_ flags came to Windows 7 with an
// update: both or neither.
using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);

SetDefaultDirectories setDefaultDirectories() {
    return reinterpret_cast<SetDefaultDirectories>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
}

}  // namespace

std::string systemFolder() {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // Never guessed: a folder taken from elsewhere is what this is here to prevent.
    if (length == 0 || length >= MAX_PATH) throw Error(systemMessage(GetLastError()));
    return std::string(folder, length) + "\\";
}

void searchLibrariesInSystemFolderOnly() {
    const SetDefaultDirectories set = setDefaultDirectories();
    if (set && set(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    SetDllDirectoryW(L"");
}

HMODULE loadSystemLibrary(const char* name) {
    if (setDefaultDirectories()) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // By its full path; its dependencies are then searched from its own folder first.
    return LoadLibraryExA((systemFolder() + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace winui
