/*
 * Reads, writes and deletes values of one key at a time under a fixed root. openKey() must succeed
 * first: with no key open, reading gives empty text, deleting gives false and writing raises an
 * error.
 */
#include "winui/registry.h"

#include "winui/error.h"
#include "winui/text.h"

#include <vector>

namespace winui {

Registry::Registry(HKEY root, REGSAM access) : root_(root), access_(access) {}

bool Registry::openKey(const std::string& path) {
    // The old key is closed first, so a failed open leaves none open rather than the previous one.
    closeKey();
    std::string relative = !path.empty() && path[0] == '\\' ? path.substr(1) : path;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, relative.c_str(), 0, access_, &key) != ERROR_SUCCESS) return false;
    key_.reset(key);
    return true;
}

void Registry::closeKey() { key_.reset(); }

std::string Registry::readString(const std::string& name) const {
    if (!key_) return {};
    DWORD type = 0;
    DWORD size = 0;
    // This first query fetches only the type and size, so that the buffer can be made to fit.
    if (RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw Error("Invalid data type for '" + utf8FromAnsi(name) + "'");
    // Registry text may be stored without its NUL; the extra zero byte ends it in that case. The
    // result stops at the first NUL.
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    return std::string(data.data());
}

void Registry::writeString(const std::string& name, const std::string& value) {
    LONG result = key_ ? RegSetValueExA(key_.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>(value.size() + 1))
                       : ERROR_INVALID_HANDLE;
    if (result != ERROR_SUCCESS) throw Error("Failed to set data for '" + utf8FromAnsi(name) + "'");
}

bool Registry::deleteValue(const std::string& name) {
    return key_ && RegDeleteValueA(key_.get(), name.c_str()) == ERROR_SUCCESS;
}

}  // namespace winui
