#pragma once
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder in the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    // `stem` is ANSI text and may hold double-byte characters and blanks.
    explicit TempFolder(const std::string& stem);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // With its trailing "\".
    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// The names of the files that match a pattern such as "C:\\folder\\upd*.tmp".
std::vector<std::string> filesMatching(const std::string& pattern);

// A file of the build tree as Wine's drive Z: shows it.
std::string windowsPathOfBuildFile(std::string unixPath);

}  // namespace testing_support
