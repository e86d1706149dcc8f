#pragma once
#include <string>

namespace testing_support {

// A symbolic link to a folder, for the scan (and the updater) to meet, removed again at the
// end of its scope. The target is relative to the link's own folder ("..", "..\\Album").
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

// A symbolic link to a file (or to a place where none is), the way FolderLink makes one.
// The target is relative to the link's own folder, or a full path.
class FileLink {
public:
    FileLink(std::string link, const std::string& target);
    ~FileLink();
    FileLink(const FileLink&) = delete;
    FileLink& operator=(const FileLink&) = delete;

    // Whether the link is there: a reparse point that is no folder, or under Wine, which
    // shows the file it leads to, a name whose handle reaches a file of another name.
    bool made() const;

private:
    std::string link_;
};

// A second name `link` for the file `existing` (a hard link); true when made.
bool MakeHardLink(const std::string& link, const std::string& existing);

}  // namespace testing_support
