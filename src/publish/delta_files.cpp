#include "publish/delta_files.h"

#include "core/delta_codec.h"
#include "core/match_patch.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace publish {

namespace fs = std::filesystem;

namespace {

// Runs the jobs on every core; the first error any of them raised is raised once all ended.
void runOnEveryCore(const std::vector<std::function<void()>>& jobs) {
    std::atomic<std::size_t> next{0};
    std::mutex guard;
    std::optional<std::string> error;
    const std::size_t count = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), jobs.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < count; ++i) {
        workers.emplace_back([&] {
            for (std::size_t job = next++; job < jobs.size(); job = next++) {
                try {
                    jobs[job]();
                } catch (const std::exception& failure) {
                    const std::lock_guard lock(guard);
                    if (!error) error = failure.what();
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (error) throw PublishError(*error);
}

std::span<const std::uint8_t> bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string servedName(std::string_view file) { return std::string(core::deltaFolderName) + "/" + std::string(file); }

// What one file of the release gets: its compressed form, and the bases of its patches.
struct FileDeltas {
    std::optional<core::PatchListRow> compressed;
    std::vector<core::Sha256Digest> bases;
};

// The distinct earlier versions of the file, newest first, that a patch can start from.
std::vector<core::Sha256Digest> basesOf(const ServedFile& file, const std::vector<KeptRelease>& earlier,
                                        const ReleaseHistory& history) {
    std::vector<core::Sha256Digest> bases;
    if (file.digest.size > core::patchableFileSizeLimit) return bases;
    for (const KeptRelease& release : earlier) {
        const auto found = release.files.find(file.name);
        if (found == release.files.end() || found->second == file.digest.digest) continue;
        if (std::ranges::find(bases, found->second) != bases.end()) continue;
        const fs::path base = history.filePath(found->second);
        if (fs::exists(base) && fs::file_size(base) <= core::patchableFileSizeLimit) bases.push_back(found->second);
    }
    return bases;
}

// Compresses the file into the history once, and serves that copy.
std::optional<core::PatchListRow> compressedRow(const ServedFile& file, const fs::path& deltaFolder,
                                               const ReleaseHistory& history) {
    const fs::path kept = history.compressedPath(file.digest.digest);
    // Whoever can write the history could change the copy: one that no longer gives the
    // file is made again rather than served and signed.
    if (!fs::is_regular_file(kept) || !decompressesTo(kept, file.digest)) {
        const fs::path fresh = kept.parent_path() / ("." + kept.filename().string() + ".new");
        compressFile(file.path, fresh);
        fs::rename(fresh, kept);
    }
    const FileDigest compressed = digestOfFile(kept);
    if (compressed.size >= file.digest.size) return std::nullopt;
    const std::string name = core::sha256Hex(file.digest.digest) + ".zst";
    fs::copy_file(kept, deltaFolder / name);
    return core::PatchListRow{.file = file.name, .base = std::nullopt, .servedName = servedName(name),
                              .size = compressed.size, .digest = compressed.digest};
}

core::PatchListRow servedPatch(const ServedFile& file, const core::Sha256Digest& base, std::string_view way,
                               std::string_view suffix, const std::vector<std::uint8_t>& patch,
                               const fs::path& deltaFolder) {
    const std::string name = core::sha256Hex(base) + "-" + core::sha256Hex(file.digest.digest) + std::string(suffix);
    const std::string bytes(patch.begin(), patch.end());
    writeFileBytes(deltaFolder / name, bytes);
    return core::PatchListRow{.file = file.name, .way = std::string(way), .base = base, .servedName = servedName(name),
                              .size = bytes.size(), .digest = core::sha256(bytes)};
}

// The patches from one base: the zstd one when it beats the whole file (every updater
// takes it), and the match patch when it beats that too (only an updater that knows it).
std::vector<core::PatchListRow> patchRows(const ServedFile& file, const core::Sha256Digest& base,
                                          std::uint64_t smallestWhole, const fs::path& deltaFolder,
                                          const ReleaseHistory& history) {
    // A base that is no longer the version it is kept as would give a patch that no
    // installed file takes.
    const std::optional<std::string> baseBytes = history.fileBytes(base);
    if (!baseBytes) return {};
    const std::string target = readFileBytes(file.path);
    const std::vector<std::uint8_t> zstdPatch = core::makePatch(bytesOf(*baseBytes), bytesOf(target));
    const bool matchable = std::max(baseBytes->size(), target.size()) <= core::matchPatchSizeLimit;
    const std::vector<std::uint8_t> matchPatch =
        matchable ? core::makeMatchPatch(bytesOf(*baseBytes), bytesOf(target)) : std::vector<std::uint8_t>{};
    std::vector<core::PatchListRow> rows;
    std::uint64_t smallest = smallestWhole;
    if (zstdPatch.size() < smallest) {
        rows.push_back(servedPatch(file, base, "", ".patch", zstdPatch, deltaFolder));
        smallest = zstdPatch.size();
    }
    if (matchable && matchPatch.size() < smallest)
        rows.push_back(servedPatch(file, base, core::matchWay, ".mpatch", matchPatch, deltaFolder));
    return rows;
}

}  // namespace

std::vector<core::PatchListRow> writeDeltaFiles(const fs::path& servedFolder, const std::vector<ServedFile>& files,
                                                const ReleaseHistory& history, core::ReleaseNumber release) {
    const fs::path deltaFolder = servedFolder / core::deltaFolderName;
    fs::create_directory(deltaFolder);
    const std::vector<KeptRelease> earlier = history.releasesBefore(release);
    // Files of equal bytes (a licence under two names) share one compressed body and one
    // patch from each base: their served names are made of the digests, so two jobs for
    // them would write one scratch file and one served name.
    std::map<core::Sha256Digest, std::size_t> firstWithBytes;
    for (std::size_t i = 0; i < files.size(); ++i) firstWithBytes.try_emplace(files[i].digest.digest, i);
    std::vector<FileDeltas> deltas(files.size());
    std::vector<std::function<void()>> jobs;
    for (const auto& first : firstWithBytes) {
        jobs.push_back([&, i = first.second] {
            deltas[i].compressed = compressedRow(files[i], deltaFolder, history);
            if (files[i].digest.size <= core::patchableFileSizeLimit) history.keepFile(files[i].path, files[i].digest.digest);
        });
    }
    runOnEveryCore(jobs);
    // Patches once every compressed size is known: a patch must beat it.
    jobs.clear();
    std::map<std::pair<core::Sha256Digest, core::Sha256Digest>, std::vector<core::PatchListRow>> patches;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::optional<core::PatchListRow>& compressed = deltas[firstWithBytes.at(files[i].digest.digest)].compressed;
        deltas[i].compressed = compressed;
        if (compressed) deltas[i].compressed->file = files[i].name;
        deltas[i].bases = basesOf(files[i], earlier, history);
        const std::uint64_t smallestWhole = compressed ? std::min(compressed->size, files[i].digest.size) : files[i].digest.size;
        for (const core::Sha256Digest& base : deltas[i].bases) {
            const auto [patch, added] = patches.try_emplace({base, files[i].digest.digest});
            if (!added) continue;
            jobs.push_back([&, i, base, smallestWhole, &made = patch->second] {
                made = patchRows(files[i], base, smallestWhole, deltaFolder, history);
            });
        }
    }
    runOnEveryCore(jobs);
    std::vector<core::PatchListRow> rows;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (deltas[i].compressed) rows.push_back(std::move(*deltas[i].compressed));
        for (const core::Sha256Digest& base : deltas[i].bases) {
            for (core::PatchListRow patch : patches.at({base, files[i].digest.digest})) {
                patch.file = files[i].name;
                rows.push_back(std::move(patch));
            }
        }
    }
    // Nothing smaller to serve: no folder for it either.
    if (rows.empty()) fs::remove(deltaFolder);
    return rows;
}

}  // namespace publish
