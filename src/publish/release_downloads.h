#pragma once
#include "core/patch_list.h"
#include "publish/delta_files.h"
#include "publish/release_history.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

// What an updater at each of the kept earlier releases downloads to reach a new release.
namespace publish {

struct UpdaterDownload {
    core::ReleaseNumber from = 0;
    // With a key: for each file it lacks, the smallest of the patch from its installed
    // version, the compressed file and the plain file.
    std::uint64_t withKey = 0;
    // Without a key: every file it lacks, plain.
    std::uint64_t withoutKey = 0;
};

// For each release in `earlier` (newest first), from the files of the new release and the
// rows of its patch list. A file is lacking when the release held none under its name or
// other bytes.
std::vector<UpdaterDownload> downloadsFrom(const std::vector<KeptRelease>& earlier, const std::vector<ServedFile>& files,
                                           const std::vector<core::PatchListRow>& rows);

void printDownloads(const std::vector<UpdaterDownload>& downloads, std::ostream& out);

}  // namespace publish
