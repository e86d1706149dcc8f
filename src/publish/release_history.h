#pragma once
#include "core/release_manifest.h"
#include "core/sha256.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What publishing keeps of earlier releases, outside the served folder, to make patches
// from: each release's files by name and SHA-256, and the files' bytes once by SHA-256.
//
//   HISTORY/releases/7       one line "SHA-256|served name" per file of release 7
//   HISTORY/files/<SHA-256>  a file's bytes
//   HISTORY/compressed/<SHA-256>.zst   its compressed form, made once and served again
//   HISTORY/publish-history.txt   the mark of a folder publish made
//
// Only the newest releases are kept; files no kept release names go with them. Nothing
// else in the folder is ever deleted, and nothing in it is trusted: a file is used only
// when it still has the SHA-256 it is kept under.
namespace publish {

// A release's files: SHA-256 by served (lower-case, code page 936) name.
using ReleaseDigests = std::map<std::string, core::Sha256Digest>;

struct KeptRelease {
    core::ReleaseNumber number = 0;
    ReleaseDigests files;
};

// The file that marks a folder publish made for its history.
inline constexpr const char* historyMarkName = "publish-history.txt";

// The history's folder when none is named: this user's own, under the data folder
// (userDataFolder), "publish/history/NAME-DIGITS", NAME the served folder's name and DIGITS
// the first 16 hexadecimal digits of the SHA-256 of its absolute path. Never beside the
// served folder, which lies on the web server: whatever is put there may be served. One
// history per served folder, whatever key signs it, so replacing the release key keeps the
// patches coming; two served folders of one name never share one. Throws PublishError.
std::filesystem::path defaultHistoryFolder(const std::filesystem::path& outDir);

class ReleaseHistory {
public:
    static constexpr std::size_t keptReleases = 3;

    // Throws PublishError for a folder publish did not make (see checkFolder); makes a new
    // one, with its mark.
    explicit ReleaseHistory(std::filesystem::path folder);

    // Throws PublishError unless the folder is missing, empty, or marked as one publish
    // made: the history deletes what it no longer needs, and must never take a folder of
    // the publisher's other files for its own.
    static void checkFolder(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }
    // The newest kept releases other than `release`, newest first. Throws PublishError for
    // a record that does not read as one.
    std::vector<KeptRelease> releasesBefore(core::ReleaseNumber release) const;
    std::filesystem::path filePath(const core::Sha256Digest& digest) const;
    std::filesystem::path compressedPath(const core::Sha256Digest& digest) const;
    // The bytes kept under this SHA-256, when they still have it; nothing when they are
    // missing or changed.
    std::optional<std::string> fileBytes(const core::Sha256Digest& digest) const;
    // Copies the file into files/ unless it is there already with its SHA-256.
    void keepFile(const std::filesystem::path& file, const core::Sha256Digest& digest) const;
    // Records the release, then drops the releases past the newest `keptReleases` and the
    // files none of those names.
    void record(core::ReleaseNumber release, const ReleaseDigests& files) const;

private:
    std::vector<core::ReleaseNumber> releaseNumbers() const;
    ReleaseDigests readRelease(core::ReleaseNumber release) const;

    std::filesystem::path folder_;
};

}  // namespace publish
