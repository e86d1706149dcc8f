/*
 * Reads, writes and deletes single registry values, and restores a value to the state it was found
 * in. The text functions and the backup share readRaw and writeRaw, which pass type and bytes
 * through unchanged, so a backup also restores values that are not text. Reading reports a failure
 * as absence and deleting ignores it, while writing creates a missing key and throws.
 */
#include "shared_state.h"

#include <stdexcept>

namespace e2e {

namespace {

struct OpenKey {
    HKEY handle = nullptr;
    ~OpenKey() {
        if (handle) RegCloseKey(handle);
    }
};

bool openKey(const RegistryValue& value, REGSAM access, OpenKey& key) {
    return RegOpenKeyExW(value.root, value.key.c_str(), 0, access, &key.handle) == ERROR_SUCCESS;
}

void createKey(const RegistryValue& value, OpenKey& key) {
    if (RegCreateKeyExW(value.root, value.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.handle,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open a registry key for writing");
}

// Type and bytes of a value, or false when it is absent.
bool readRaw(const RegistryValue& value, DWORD& type, std::string& bytes) {
    OpenKey key;
    if (!openKey(value, KEY_READ, key)) return false;
    DWORD size = 0;
    // With no buffer the query yields only the size, which the second query then needs as its
    // capacity.
    if (RegQueryValueExW(key.handle, value.name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    bytes.assign(size, '\0');
    if (RegQueryValueExW(key.handle, value.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                         &size) != ERROR_SUCCESS)
        return false;
    // The second query sets size to the bytes it copied, fewer if the value shrank in between; one
    // that grew fails above and counts as absent.
    bytes.resize(size);
    return true;
}

void writeRaw(const RegistryValue& value, DWORD type, const std::string& bytes) {
    OpenKey key;
    createKey(value, key);
    if (RegSetValueExW(key.handle, value.name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write a registry value");
}

}  // namespace

std::optional<std::wstring> readText(const RegistryValue& value) {
    DWORD type = REG_NONE;
    std::string bytes;
    if (!readRaw(value, type, bytes) || type != REG_SZ) return std::nullopt;
    // Rounds down to whole characters, so 7 bytes give 3 and the copy stays within text.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    bytes.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

void writeText(const RegistryValue& value, const std::wstring& text) {
    // REG_SZ data counts its terminator: "ab" is stored as 6 bytes.
    writeRaw(value, REG_SZ,
             std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t)));
}

void deleteValue(const RegistryValue& value) {
    OpenKey key;
    if (openKey(value, KEY_ALL_ACCESS, key)) RegDeleteValueW(key.handle, value.name.c_str());
}

RegistryValueBackup::RegistryValueBackup(RegistryValue value) : value_(std::move(value)) {
    // When this is false, type_ and bytes_ hold nothing to restore and the destructor deletes the
    // value instead.
    existed_ = readRaw(value_, type_, bytes_);
}

RegistryValueBackup::~RegistryValueBackup() {
    try {
        if (existed_)
            writeRaw(value_, type_, bytes_);
        else
            deleteValue(value_);
    } catch (const std::exception&) {
        // A destructor cannot report; the next test starts from its own backup.
    }
}

}  // namespace e2e
