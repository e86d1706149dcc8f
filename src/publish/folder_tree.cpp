/*
 * Walks folder trees without passing through links, to list what must not be there or to delete
 * the tree. Both listing functions share foundUnder, which recognises key files by their content;
 * refuseKeyFilesIn first checks the known key paths by where they lie.
 */
#include "publish/folder_tree.h"

#include "publish/host_text.h"
#include "publish/key_file.h"
#include "publish/publish_error.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

// The key files under the folder and, when asked, its links, neither entered.
std::vector<std::string> foundUnder(const fs::path& folder, bool links) {
    std::vector<std::string> found;
    // The iterator is driven by hand because the loop body needs it to stop the descent into a
    // link.
    for (auto walk = fs::recursive_directory_iterator(folder); walk != fs::recursive_directory_iterator(); ++walk) {
        const std::u8string relative = walk->path().lexically_relative(folder).generic_u8string();
        const std::string shown(relative.begin(), relative.end());
        // Asked before anything else of the entry: on Windows the library's own look at
        // an entry goes through a link.
        if (isLink(walk->path())) {
            if (links) found.push_back(shown + ": a symbolic link or junction");
            walk.disable_recursion_pending();
        } else if (walk->is_regular_file() && readsAsKeyFile(walk->path())) {
            found.push_back(shown + ": a key file");
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> unreplaceableEntries(const fs::path& folder) { return foundUnder(folder, true); }

void refuseKeyFilesIn(const fs::path& folder, const std::vector<fs::path>& keyFiles) {
    const std::string shown = utf8Of(folder);
    for (const fs::path& keyFile : keyFiles) {
        if (liesWithin(keyFile, folder)) {
            throw PublishError(shown + " holds the key file " + utf8Of(keyFile) +
                               ", which a server would hand out: move the key out of it");
        }
    }
    // A second pass for keys nobody named; every find is gathered, so one error lists them
    // together.
    std::string found;
    for (const std::string& entry : foundUnder(folder, false)) found += "\n  " + entry;
    if (!found.empty()) throw PublishError(shown + " holds key files, which a server would hand out: move them out of it" + found);
}

void removeFolderTree(const fs::path& folder) {
    // When the folder is itself a link, the link goes and its target keeps its contents.
    if (isLink(folder)) {
        removeLink(folder);
        return;
    }
    // The names are gathered first, since it is unspecified whether a running directory iterator
    // notices deletions.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        // Must come before is_directory, which follows a link and would send the recursion into
        // its target.
        if (isLink(entry)) {
            removeLink(entry);
        } else if (fs::is_directory(entry)) {
            removeFolderTree(entry);
        } else {
            fs::remove(entry);
        }
    }
    // Works only on an empty folder, hence last.
    fs::remove(folder);
}

}  // namespace publish
