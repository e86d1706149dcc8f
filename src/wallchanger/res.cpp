/*
 * Copies a resource embedded in the running program's own module out to a file; a missing resource
 * raises an error before the file is written.
 */
#include "wallchanger/res.h"

#include "winui/error.h"
#include "winui/files.h"
#include "winui/text.h"

#include <windows.h>

void ExtractResourceToFile(const std::string& name, const std::string& type, const std::string& file) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceA(self, name.c_str(), type.c_str());
    HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
    // A failed step passes null on, so one check covers them.
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw winui::Error("Resource " + winui::utf8FromAnsi(name) + " not found");
    winui::writeFileBytes(file, std::string(static_cast<const char*>(bytes), SizeofResource(self, found)));
}
