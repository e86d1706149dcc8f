/*
 * Builds, reads and writes the signed manifest that ties a release number and an optional expiry
 * to the digests of the folder's lists. manifestOfLists hashes the lists as they stand on disk, so
 * they must be final before it runs, and writeManifest then signs the resulting text. checkExpiry
 * belongs before any writing, because its error says that nothing was written.
 */
#include "publish/manifest_file.h"

#include "core/base64.h"
#include "core/patch_list.h"
#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/publish_error.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"

#include <ostream>

namespace publish {

namespace fs = std::filesystem;

std::chrono::year_month_day expiryOfArgument(const std::string& value, std::chrono::year_month_day today) {
    if (const std::optional<std::chrono::year_month_day> date = core::parseManifestDate(value)) return *date;
    // Days are counted like a release number, and zero days is today.
    const std::optional<core::ReleaseNumber> days = value == "0" ? core::ReleaseNumber{0} : core::parseReleaseNumber(value);
    // The upper bound also keeps the cast to int below within range.
    if (!days || *days > 100000) throw PublishError("--expires takes a date YYYY-MM-DD or a number of days: " + value);
    // Adding on sys_days carries over month and year ends: 3 days after 2023-12-30 gives
    // 2024-01-02.
    return std::chrono::sys_days{today} + std::chrono::days{static_cast<int>(*days)};
}

std::optional<core::ReleaseManifest> servedManifest(const fs::path& folder) {
    const fs::path path = folder / core::releaseManifestName;
    if (!fs::exists(path)) return std::nullopt;
    // Only the form is checked here; the signature file is not opened.
    const core::ManifestParse parse = core::parseReleaseManifest(readFileBytes(path));
    if (!parse.manifest) {
        throw PublishError(utf8Of(path) + " is no release manifest (" + std::string(core::manifestReason(parse.refusal)) +
                           "): give the release number with --release N");
    }
    return parse.manifest;
}

core::ReleaseManifest manifestOfLists(const fs::path& folder, core::ReleaseNumber release,
                                      std::optional<std::chrono::year_month_day> expires) {
    core::ReleaseManifest manifest{.release = release, .expires = expires, .listDigests = {}};
    // Only the patch list may be absent. The other two are hashed without a check, so they have to
    // be in the folder by now.
    for (std::string_view name : {serverUrlName, updateListName, core::patchListName}) {
        // A release without patches has no patch list.
        if (name == core::patchListName && !fs::exists(folder / name)) continue;
        manifest.listDigests[std::string(name)] = digestOfFile(folder / name).digest;
    }
    return manifest;
}

void writeManifest(const fs::path& folder, const core::ReleaseManifest& manifest, const core::Ed25519KeyPair& key) {
    const std::string text = core::releaseManifestText(manifest);
    // The signature covers exactly the string written as the text below; building the text a
    // second time, or changing its line ends, could break the match.
    const std::string signature = core::base64Encode(core::signReleaseManifest(key, text)) + "\r\n";
    // The signature goes first: until the text follows, the old text fails it and the
    // folder is refused, never taken for a release it is not.
    replaceFileBytes(folder / (std::string(core::releaseManifestName) + std::string(signatureSuffix)), signature);
    replaceFileBytes(folder / core::releaseManifestName, text);
}

void checkExpiry(const core::ReleaseManifest& manifest, bool force, std::ostream& warnings) {
    if (!core::isExpired(manifest, localToday())) return;
    // Reading the date relies on isExpired being true only for a manifest that has an expiry; one
    // without an expiry must have returned above.
    const std::string date = core::manifestDateText(*manifest.expires);
    if (!force) {
        throw PublishError("release " + std::to_string(manifest.release) + " would expire on " + date +
                           ", a day already past, and every updater would refuse it: nothing written (--force "
                           "publishes it so)");
    }
    warnings << "publish: warning: release " << manifest.release << " expired on " << date
             << "; every updater refuses it\n";
}

}  // namespace publish
