#pragma once
#include "winui/handles.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The folders from the program folder down to the places an install moves files between,
// each opened as itself, never through a link, and held open without delete sharing until
// the object goes, so that no folder on the way can be renamed, deleted or swapped for a
// link or junction while the files move. On a machine with several users the program
// folder may be writable by users with fewer rights than the updater: a link planted below
// it would have the updater replace, and delete, files of another account outside it.
class HeldFolders {
public:
    // Why a folder of the way cannot be held: it is a link (or junction), or it is no folder
    // (a file in its place, one that could not be made or opened).
    struct Refusal {
        enum class Kind { link, noFolder } kind;
        std::string path;  // the folder's full path
    };

    // `appPath` is the program folder with its trailing "\".
    explicit HeldFolders(std::string appPath);

    // Holds the program folder and every folder of `folder` (relative, as an entry names
    // it), top down. A missing folder ends the walk there, or, with `make`, is made once the
    // folder above it is held, and then held in turn.
    std::optional<Refusal> hold(const std::string& folder, bool make);
    // The full paths of the folders `hold` made, in the order it made them.
    const std::vector<std::string>& made() const { return made_; }

private:
    std::optional<Refusal> holdOne(const std::string& relative, bool make, bool& missing);

    std::string appPath_;
    std::map<std::string, winui::KernelHandle> held_;  // by the path relative to the program folder
    std::vector<std::string> made_;
};
