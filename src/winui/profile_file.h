#pragma once
#include <string>

namespace winui {

// A settings file in the system's profile format, read and written only through the
// system's profile functions.
class ProfileFile {
public:
    explicit ProfileFile(std::string ansiPath) : path_(std::move(ansiPath)) {}
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;
    // Flushes the system's cached copy of the file.
    ~ProfileFile();

    // Values longer than 2047 characters come back cut to that length.
    std::string readString(const std::string& section, const std::string& key, const std::string& fallback) const;
    // Raises "Unable to write to %s" with the file's path.
    void writeString(const std::string& section, const std::string& key, const std::string& value);

private:
    std::string path_;
};

}  // namespace winui
