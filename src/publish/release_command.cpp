#include "publish/release_command.h"
#include "core/patch_list.h"
#include "publish/delta_files.h"
#include "publish/file_bytes.h"
#include "publish/folder_tree.h"
#include "publish/host_text.h"
#include "publish/key_file.h"
#include "publish/keys_files.h"
#include "publish/manifest_file.h"
#include "publish/mirror_list.h"
#include "publish/publish_error.h"
#include "publish/release_changes.h"
#include "publish/release_downloads.h"
#include "publish/release_history.h"
#include "publish/release_list.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"

#include <ostream>
#include <random>

namespace publish {

namespace fs = std::filesystem;

namespace {

std::string joinedReasons(const std::string& heading, const std::vector<std::string>& reasons) {
    std::string text = heading;
    for (const std::string& reason : reasons) text += "\n  " + reason;
    return text;
}

void checkMirrors(const std::vector<std::string>& mirrors) {
    if (mirrors.empty()) throw PublishError("no mirror: give at least one --mirror URL");
    std::vector<std::string> refusals;
    for (const std::string& mirror : mirrors) {
        if (std::optional<std::string> refusal = mirrorRefusal(mirror)) refusals.push_back(*refusal);
    }
    if (!refusals.empty()) throw PublishError(joinedReasons("mirror URLs refused:", refusals));
}

// Every regular file under the folder, in the byte order of their UTF-8 paths, so that one
// release always gives the same list. A link of any kind is refused rather than followed:
// it could bring in files from anywhere, the key among them. So is the key file itself,
// known by its identity, since a hard link or a rename gives it any name, and any copy of
// a key (see keyCopyRefusal).
std::vector<ReleaseFile> releaseFiles(const fs::path& root, const fs::path& keyFile,
                                     const core::Ed25519KeyPair& signingKey) {
    if (!fs::is_directory(root)) throw PublishError(utf8Of(root) + " is not a folder");
    std::vector<std::pair<std::string, ReleaseFile>> found;
    std::vector<std::string> refusals;
    for (auto walk = fs::recursive_directory_iterator(root); walk != fs::recursive_directory_iterator(); ++walk) {
        const fs::path relative = walk->path().lexically_relative(root);
        const std::u8string key = relative.generic_u8string();
        const std::string shown(key.begin(), key.end());
        if (isLink(walk->path())) {
            refusals.push_back(shown + ": a symbolic link or junction");
            walk.disable_recursion_pending();
            continue;
        }
        if (!walk->is_regular_file()) continue;
        if (sameFile(walk->path(), keyFile)) {
            refusals.push_back(shown + ": the key file itself");
            continue;
        }
        if (std::optional<std::string> copy = keyCopyRefusal(walk->path(), signingKey)) {
            refusals.push_back(shown + ": " + *copy);
            continue;
        }
        ReleaseFile file;
        file.source = walk->path();
        for (const fs::path& part : relative.parent_path()) file.folders.push_back(utf8Of(part));
        file.name = utf8Of(relative.filename());
        found.emplace_back(shown, std::move(file));
    }
    if (!refusals.empty()) throw PublishError(joinedReasons("the release folder holds what is never published:", refusals));
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReleaseFile> files;
    for (auto& [key, file] : found) files.push_back(std::move(file));
    return files;
}

void checkOutsideRelease(const fs::path& releaseDir, const fs::path& outDir) {
    if (liesWithin(outDir, releaseDir)) throw PublishError("the output folder lies inside the release folder");
}

// The output folder is replaced whole, so an existing one must be what an earlier run
// wrote there: a served folder, or one that "publish keys" named the release key in (its
// keys files are carried over), or an empty one; never one that holds what cannot be made
// again, such as the release folder or the key.
void checkReplaceable(const fs::path& outDir, const ReleaseOptions& options) {
    if (!fs::exists(outDir)) return;
    const std::string shown = utf8Of(outDir);
    if (liesWithin(options.releaseDir, outDir)) {
        throw PublishError(shown + " holds the release folder: give another output folder");
    }
    if (liesWithin(options.keyFile, outDir)) throw PublishError(shown + " holds the key file: give another output folder");
    if (!fs::is_directory(outDir)) throw PublishError(shown + " is not a folder");
    if (fs::is_empty(outDir)) return;
    // The old folder is deleted once the new one is in place: a link in it would take
    // its target along, and a key in it was handed out by the server and must not vanish
    // unnoticed.
    const std::vector<std::string> refusals = unreplaceableEntries(outDir);
    if (!refusals.empty()) {
        throw PublishError(joinedReasons(shown + " holds what publish never writes, and replacing it would delete it:",
                                         refusals));
    }
    if (holdsOnlyKeysFiles(outDir)) return;
    for (const std::string& name : servedFileNames()) {
        if (!fs::is_regular_file(outDir / name)) {
            throw PublishError(shown + " is no served folder of publish (it has no " + name +
                               "), and publishing would delete what it holds: give a new or empty output folder");
        }
    }
}

// The history must survive the served folder's replacement and never be published.
void checkHistoryPlace(const fs::path& history, const fs::path& releaseDir, const fs::path& outDir) {
    if (liesWithin(history, outDir) || liesWithin(outDir, history))
        throw PublishError("the history folder and the output folder lie one inside the other");
    if (liesWithin(history, releaseDir) || liesWithin(releaseDir, history))
        throw PublishError("the history folder and the release folder lie one inside the other");
}

// Earlier versions kept the history beside the served folder by default. It is left alone
// (a file in it may be what a publisher keeps), but the publisher is told that the web
// server may serve it and that its patches now start again from the new place.
void warnOfHistoryBeside(const fs::path& outDir, const fs::path& historyDir, std::ostream& warnings) {
    const fs::path beside = outDir.parent_path() / (utf8Of(outDir.filename()) + ".history");
    if (!fs::is_regular_file(beside / historyMarkName)) return;
    warnings << "publish: warning: " << utf8Of(beside)
             << " is the history of an earlier publish beside the served folder, where the web server may serve it;"
                " it is no longer used: the history is now kept in "
             << utf8Of(historyDir) << " (move it there, or name it with --history)\n";
}

std::string randomSuffix() {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
}

void writeSigned(const fs::path& folder, std::string_view name, const std::string& text,
                 const core::Ed25519KeyPair& key) {
    writeFileBytes(folder / name, text);
    const std::string signature = core::base64Encode(core::ed25519Sign(key, text)) + "\r\n";
    writeFileBytes(folder / (std::string(name) + std::string(signatureSuffix)), signature);
}

// The update list as the release folder's files would give it, for a run that writes
// nothing.
std::string plannedList(const ListPlan& plan) {
    std::string list;
    for (const ListedFile& listed : plan.files) {
        const FileDigest digest = digestOfFile(listed.file->source);
        list += listLine(listed, digest.size, digest.digest) + "\r\n";
    }
    return list;
}

// The update list the folder serves now; empty when it serves none.
std::string servedList(const fs::path& folder) {
    const fs::path list = folder / updateListName;
    return fs::exists(list) ? readFileBytes(list) : std::string();
}

// Writes the served folder and returns its files.
std::vector<ServedFile> writeServedFolder(const fs::path& folder, const ListPlan& plan, const ReleaseOptions& options,
                                          const core::ReleaseManifest& numbering, const core::Ed25519KeyPair& key,
                                          const ReleaseHistory& history) {
    std::string list;
    std::vector<ServedFile> served;
    for (const ListedFile& listed : plan.files) {
        const fs::path copy = folder / pathOfCodePage936(listed.lowerName);
        fs::copy_file(listed.file->source, copy);
        // The list describes the copy, the bytes that are served, even if the release
        // changes meanwhile.
        const FileDigest digest = digestOfFile(copy);
        list += listLine(listed, digest.size, digest.digest) + "\r\n";
        served.push_back({.name = listed.lowerName, .path = copy, .digest = digest});
    }
    writeSigned(folder, updateListName, list, key);
    writeSigned(folder, serverUrlName, mirrorListText(options.mirrors), key);
    const std::vector<core::PatchListRow> rows = writeDeltaFiles(folder, served, history, numbering.release);
    if (!rows.empty()) writeSigned(folder, core::patchListName, core::patchListText(rows), key);
    core::ReleaseManifest manifest = manifestOfLists(folder, numbering.release, numbering.expires);
    manifest.keysVersion = numbering.keysVersion;
    manifest.rollout = numbering.rollout;
    writeManifest(folder, manifest, key);
    return served;
}

ReleaseDigests digestsOf(const std::vector<ServedFile>& files) {
    ReleaseDigests digests;
    for (const ServedFile& file : files) digests[file.name] = file.digest.digest;
    return digests;
}

// The release number, keys version and expiry of the new release; warns of a release that
// updaters which have the served release would refuse, and of an expiry already past.
core::ReleaseManifest numbering(const ReleaseOptions& options, const fs::path& outDir, core::KeysVersion keysVersion,
                                std::ostream& warnings) {
    // A served manifest that cannot be read only matters when the number comes from it.
    std::optional<core::ReleaseManifest> served;
    try {
        served = servedManifest(outDir);
    } catch (const PublishError&) {
        if (!options.release) throw;
    }
    const core::ReleaseNumber previous = served ? served->release : 0;
    core::ReleaseManifest next{.release = options.release.value_or(previous + 1),
                               .expires = options.expires,
                               .keysVersion = keysVersion,
                               .rollout = options.rollout,
                               .listDigests = {}};
    // Under a newer keys version any number is above the served release.
    if (served && core::placeOf(next) <= core::placeOf(*served)) {
        warnings << "publish: warning: release " << next.release << " is not above the served release " << previous
                 << "; updaters that installed a higher one refuse it\n";
    }
    checkExpiry(next, options.force, warnings);
    return next;
}

// The rows of the patch list the folder serves; none without one.
std::vector<core::PatchListRow> servedPatchRows(const fs::path& folder) {
    const fs::path list = folder / core::patchListName;
    if (!fs::exists(list)) return {};
    return core::parsePatchList(readFileBytes(list)).rows.value_or(std::vector<core::PatchListRow>{});
}

// Puts the complete folder in place of the old one. Between the two renames OUT_DIR is
// briefly missing, never mixed.
void replaceFolder(const fs::path& complete, const fs::path& outDir) {
    if (!fs::exists(outDir)) {
        fs::rename(complete, outDir);
        return;
    }
    const fs::path old = outDir.parent_path() / ("." + utf8Of(outDir.filename()) + ".old-" + randomSuffix());
    fs::rename(outDir, old);
    fs::rename(complete, outDir);
    removeFolderTree(old);
}

}  // namespace

void publishRelease(const ReleaseOptions& options, std::ostream& out, std::ostream& warnings) {
    checkMirrors(options.mirrors);
    const core::Ed25519KeyPair key = readKeyFile(options.keyFile);
    const std::vector<ReleaseFile> files = releaseFiles(options.releaseDir, options.keyFile, key);
    if (files.empty()) throw PublishError("the release folder " + utf8Of(options.releaseDir) + " holds no file");
    const ListPlan plan = planList(files);
    if (!plan.refusals.empty()) {
        throw PublishError(joinedReasons("the update list cannot carry this release:", plan.refusals));
    }
    fs::path outDir = fs::absolute(options.outDir).lexically_normal();
    if (outDir.filename().empty()) outDir = outDir.parent_path();
    checkOutsideRelease(options.releaseDir, outDir);
    checkReplaceable(outDir, options);
    if (options.rootKey) requireKeysChain(outDir, *options.rootKey);
    const fs::path historyDir = options.historyDir ? *options.historyDir : defaultHistoryFolder(outDir);
    if (!options.historyDir) warnOfHistoryBeside(outDir, historyDir, warnings);
    checkHistoryPlace(historyDir, options.releaseDir, outDir);
    ReleaseHistory::checkFolder(historyDir);
    const core::ReleaseManifest next = numbering(options, outDir, keysVersionFor(outDir, key.publicKey), warnings);
    if (options.dryRun) {
        out << "release " << next.release << " (dry run, nothing written) changes " << utf8Of(outDir) << ":\n";
        printChanges(changesBetween(servedList(outDir), plannedList(plan)), out);
        return;
    }

    const ReleaseHistory history(historyDir);
    fs::create_directories(outDir.parent_path());
    const fs::path building = outDir.parent_path() / ("." + utf8Of(outDir.filename()) + ".new-" + randomSuffix());
    fs::create_directory(building);
    ReleaseChanges changes;
    std::vector<ServedFile> served;
    try {
        served = writeServedFolder(building, plan, options, next, key, history);
        carryKeysFiles(outDir, building);
        changes = changesBetween(servedList(outDir), readFileBytes(building / updateListName));
        replaceFolder(building, outDir);
    } catch (...) {
        try {
            removeFolderTree(building);
        } catch (const std::exception&) {
            // The reason the release failed is the one to report.
        }
        throw;
    }
    const std::vector<UpdaterDownload> downloads =
        downloadsFrom(history.releasesBefore(next.release), served, servedPatchRows(outDir));
    history.record(next.release, digestsOf(served));
    out << "published release " << next.release << ": " << plan.files.size() << " files and "
        << options.mirrors.size() << " mirrors to " << utf8Of(outDir) << "\n";
    out << "history kept in " << utf8Of(historyDir) << "\n";
    printChanges(changes, out);
    printDownloads(downloads, out);
}

}  // namespace publish
