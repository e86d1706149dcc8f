#include "publish/release_downloads.h"

#include "publish/release_list.h"

#include <algorithm>
#include <ostream>

namespace publish {

namespace {

// The smallest way to a file for an updater holding `installed` of it, if anything.
std::uint64_t smallestDownload(const ServedFile& file, const std::optional<core::Sha256Digest>& installed,
                               const std::vector<core::PatchListRow>& rows) {
    std::uint64_t smallest = file.digest.size;
    for (const core::PatchListRow& row : rows) {
        if (row.file != file.name) continue;
        if (!row.base || (installed && *row.base == *installed)) smallest = std::min(smallest, row.size);
    }
    return smallest;
}

}  // namespace

std::vector<UpdaterDownload> downloadsFrom(const std::vector<KeptRelease>& earlier, const std::vector<ServedFile>& files,
                                           const std::vector<core::PatchListRow>& rows) {
    std::vector<UpdaterDownload> downloads;
    for (const KeptRelease& release : earlier) {
        UpdaterDownload download{.from = release.number};
        for (const ServedFile& file : files) {
            const auto found = release.files.find(file.name);
            const std::optional<core::Sha256Digest> installed =
                found == release.files.end() ? std::nullopt : std::optional(found->second);
            if (installed == file.digest.digest) continue;
            download.withKey += smallestDownload(file, installed, rows);
            download.withoutKey += file.digest.size;
        }
        downloads.push_back(download);
    }
    return downloads;
}

void printDownloads(const std::vector<UpdaterDownload>& downloads, std::ostream& out) {
    for (const UpdaterDownload& download : downloads) {
        out << "an updater at release " << download.from << " downloads " << withThousandsSeparators(download.withKey)
            << " bytes with patches and compressed files, " << withThousandsSeparators(download.withoutKey)
            << " bytes without a key\n";
    }
}

}  // namespace publish
