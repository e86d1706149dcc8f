#pragma once
#include "core/patch_list.h"
#include "publish/file_bytes.h"
#include "publish/release_history.h"

#include <filesystem>
#include <string>
#include <vector>

// The smaller downloads of a release, written into the served folder's "delta" folder: each
// file compressed with zstd, and for each file that changed patches from its version in each
// of the newest kept releases: a zstd patch, and a match patch where it is smaller still.
// The plain files stay, for updaters that know none of this; the zstd patch stays beside a
// smaller match patch, for updaters that know no match patch.
namespace publish {

// A file of the release as the served folder holds it.
struct ServedFile {
    std::string name;  // its lower-case served name, code page 936
    std::filesystem::path path;
    FileDigest digest;
};

// Writes the compressed files and patches under `servedFolder`/delta and returns the
// lines of the patch list, in the order of `files`: a file's compressed form first, then
// its patches, newest base first (from one base, the zstd patch before the match patch). The
// compressed form is left out when it is not smaller than the file, a zstd patch when it is
// not smaller than both, a match patch when it is not smaller than all three; files larger than
// core::patchableFileSizeLimit (and bases larger) get no patch. Compressing and patch making
// run on every core. Keeps every patchable file in the history for the next releases;
// recording the release there is the caller's, once it is served.
std::vector<core::PatchListRow> writeDeltaFiles(const std::filesystem::path& servedFolder,
                                                const std::vector<ServedFile>& files, const ReleaseHistory& history,
                                                core::ReleaseNumber release);

}  // namespace publish
