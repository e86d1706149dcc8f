#pragma once
#include <string>

namespace testing_support {

// A symbolic link to a folder, for the scan to meet, removed again at the end of its
// scope. The target is relative to the link's own folder ("..", "..\\Album").
class FolderLink {
public:
    FolderLink(std::string link, const std::string& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;

    // Whether the system shows the link as one: a folder that is a reparse point.
    bool made() const;

private:
    std::string link_;
};

}  // namespace testing_support
