/*
 * Reads and writes single settings through the system's profile functions, holding nothing but the
 * path between calls.
 */
#include "winui/profile_file.h"

#include "winui/error.h"
#include "winui/text.h"

#include <windows.h>

namespace winui {

// With the first three arguments null the call writes no setting and only flushes.
ProfileFile::~ProfileFile() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str()); }

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    char buffer[2048];
    DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, sizeof buffer,
                                       path_.c_str());
    // n leaves out the terminating NUL, hence at most 2047 characters from 2048 bytes.
    return std::string(buffer, n);
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    // c_str() is never null, so an empty value is stored as empty; a null one would delete the
    // key.
    if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path_.c_str()))
        throw Error("Unable to write to " + utf8FromAnsi(path_));
}

}  // namespace winui
