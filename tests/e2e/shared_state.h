#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace e2e {

// One named value of a registry key.
struct RegistryValue {
    HKEY root;
    std::wstring key;
    std::wstring name;
};

// The text of a REG_SZ value; nothing when the value (or its key) is absent or not text.
std::optional<std::wstring> readText(const RegistryValue& value);
void writeText(const RegistryValue& value, const std::wstring& text);
void deleteValue(const RegistryValue& value);

// Remembers a registry value as found (type and bytes, or its absence) and puts it back
// when it goes, so that every test starts from the machine's state and leaves it so.
class RegistryValueBackup {
public:
    explicit RegistryValueBackup(RegistryValue value);
    ~RegistryValueBackup();
    RegistryValueBackup(const RegistryValueBackup&) = delete;
    RegistryValueBackup& operator=(const RegistryValueBackup&) = delete;

private:
    RegistryValue value_;
    bool existed_ = false;
    DWORD type_ = REG_NONE;
    std::string bytes_;
};

}  // namespace e2e
