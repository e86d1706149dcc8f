#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// What a release changes against the one it replaces, from their two update lists: the
// files added, changed and removed, and what an updater without a key at the earlier
// release fetches (one with a key: release_downloads.h).
namespace publish {

struct FileChange {
    std::string path;  // UTF-8, as the list places it: folder and name
    std::uint64_t size = 0;          // in the new release; in the old one for a removed file
    std::uint64_t previousSize = 0;  // for a changed file
};

struct ReleaseChanges {
    std::vector<FileChange> added, changed, removed;
    // The bytes an updater at the earlier release downloads: every added and changed file,
    // since it skips a file whose size and SHA-256 it already holds.
    std::uint64_t downloadBytes = 0;
};

// Both lists as served (code page 936 text); an empty earlier list for a first release.
ReleaseChanges changesBetween(std::string_view previousList, std::string_view nextList);

void printChanges(const ReleaseChanges& changes, std::ostream& out);

}  // namespace publish
