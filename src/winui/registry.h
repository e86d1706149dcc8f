#pragma once
#include "winui/handles.h"

#include <windows.h>

#include <string>

namespace winui {

// One open registry key, made for one use. Keys are opened, never created; a path with a
// leading "\" is taken from the root.
class Registry {
public:
    Registry(HKEY root, REGSAM access);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool openKey(const std::string& path);
    void closeKey();

    // Empty text when the key is closed, the value is absent or its size is 0. A value of
    // another type than text raises "Invalid data type for '%s'".
    std::string readString(const std::string& name) const;
    // Stores text with its terminating NUL counted; raises "Failed to set data for '%s'".
    void writeString(const std::string& name, const std::string& value);
    bool deleteValue(const std::string& name);

private:
    HKEY root_;
    REGSAM access_;
    RegistryKey key_;
};

}  // namespace winui
