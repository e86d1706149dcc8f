#pragma once
#include <windows.h>

#include <string>

// The system folder, and the libraries the programs load from it and from nowhere else: a
// library of the same name dropped beside a program (or in the working folder, or on the
// PATH) would otherwise run with the program's rights.
namespace winui {

// The system folder ("C:\Windows\system32"), with a trailing "\". Raises the system's
// message when it cannot be had.
std::string systemFolder();

// Has every later load of a library by name search the system folder only. The first
// thing each program does. Where the system lacks SetDefaultDllDirectories (Windows 7
// without its update), it at least takes the working folder out of the search, and the
// programs load their libraries by full path (loadSystemLibrary).
void searchLibrariesInSystemFolderOnly();

// Loads a library of the system by its file name ("icmp.dll") from the system folder, its
// own dependencies too; null when it cannot be loaded.
HMODULE loadSystemLibrary(const char* name);

// Sets `entry` to the library's entry of this name; false when the library lacks it.
template <typename Entry>
bool resolveEntry(HMODULE library, const char* name, Entry& entry) {
    entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return entry != nullptr;
}

}  // namespace winui
