#include "publish/release_history.h"

#include "core/text_lines.h"
#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <algorithm>
#include <set>

namespace publish {

namespace fs = std::filesystem;

namespace {

// Whether the name in a part of the history is one the history writes there: a SHA-256 in
// lower case, ".zst" after it among the compressed files.
bool writtenName(std::string_view part, std::string_view name) {
    if (part == "compressed") {
        if (!name.ends_with(".zst")) return false;
        name.remove_suffix(4);
    }
    const std::optional<core::Sha256Digest> digest = core::parseSha256Field(name).digest;
    return digest && core::sha256Hex(*digest) == name;
}

}  // namespace

fs::path defaultHistoryFolder(const fs::path& outDir) {
    const fs::path absolute = fs::absolute(outDir).lexically_normal();
    const std::string digits = core::sha256Hex(core::sha256(utf8Of(absolute))).substr(0, 16);
    return userDataFolder() / "publish" / "history" / pathOfUtf8(utf8Of(absolute.filename()) + "-" + digits);
}

void ReleaseHistory::checkFolder(const fs::path& folder) {
    if (!fs::exists(folder)) return;
    const std::string shown = utf8Of(folder);
    if (!fs::is_directory(folder)) throw PublishError("the history folder " + shown + " is not a folder");
    if (fs::is_empty(folder) || fs::is_regular_file(folder / historyMarkName)) return;
    throw PublishError("the history folder " + shown + " was not made by publish (it has no " + historyMarkName +
                       "), and publishing would delete what it holds: give a new or empty history folder");
}

ReleaseHistory::ReleaseHistory(fs::path folder) : folder_(std::move(folder)) {
    checkFolder(folder_);
    for (const char* part : {"releases", "files", "compressed"}) fs::create_directories(folder_ / part);
    if (!fs::exists(folder_ / historyMarkName)) {
        writeFileBytes(folder_ / historyMarkName,
                       "What publish release keeps of earlier releases to make patches from. "
                       "publish deletes what it wrote here when no kept release needs it.\r\n");
    }
}

std::vector<core::ReleaseNumber> ReleaseHistory::releaseNumbers() const {
    std::vector<core::ReleaseNumber> numbers;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / "releases")) {
        if (const std::optional<core::ReleaseNumber> number = core::parseReleaseNumber(utf8Of(entry.path().filename())))
            numbers.push_back(*number);
    }
    std::ranges::sort(numbers, std::greater<>());
    return numbers;
}

ReleaseDigests ReleaseHistory::readRelease(core::ReleaseNumber release) const {
    const fs::path path = folder_ / "releases" / std::to_string(release);
    ReleaseDigests files;
    for (const std::string& line : core::splitLines(readFileBytes(path))) {
        const std::size_t bar = line.find('|');
        const std::optional<core::Sha256Digest> digest =
            bar == std::string::npos ? std::nullopt : core::parseSha256Field(line.substr(0, bar)).digest;
        if (!digest) throw PublishError(utf8Of(path) + " is no release record of the history");
        files[line.substr(bar + 1)] = *digest;
    }
    return files;
}

std::vector<KeptRelease> ReleaseHistory::releasesBefore(core::ReleaseNumber release) const {
    std::vector<KeptRelease> releases;
    for (core::ReleaseNumber number : releaseNumbers()) {
        if (number == release) continue;
        if (releases.size() == keptReleases) break;
        releases.push_back({.number = number, .files = readRelease(number)});
    }
    return releases;
}

fs::path ReleaseHistory::filePath(const core::Sha256Digest& digest) const {
    return folder_ / "files" / core::sha256Hex(digest);
}

fs::path ReleaseHistory::compressedPath(const core::Sha256Digest& digest) const {
    return folder_ / "compressed" / (core::sha256Hex(digest) + ".zst");
}

std::optional<std::string> ReleaseHistory::fileBytes(const core::Sha256Digest& digest) const {
    const fs::path kept = filePath(digest);
    if (!fs::is_regular_file(kept)) return std::nullopt;
    std::string bytes = readFileBytes(kept);
    if (core::sha256(bytes) != digest) return std::nullopt;
    return bytes;
}

void ReleaseHistory::keepFile(const fs::path& file, const core::Sha256Digest& digest) const {
    const fs::path kept = filePath(digest);
    if (fs::is_regular_file(kept) && digestOfFile(kept).digest == digest) return;
    // Copied beside its place and renamed, so that an interrupted copy is never taken for
    // the file.
    const fs::path fresh = kept.parent_path() / ("." + kept.filename().string() + ".new");
    fs::copy_file(file, fresh, fs::copy_options::overwrite_existing);
    fs::rename(fresh, kept);
}

void ReleaseHistory::record(core::ReleaseNumber release, const ReleaseDigests& files) const {
    std::string text;
    for (const auto& [name, digest] : files) text += core::sha256Hex(digest) + "|" + name + "\r\n";
    replaceFileBytes(folder_ / "releases" / std::to_string(release), text);
    const std::vector<core::ReleaseNumber> numbers = releaseNumbers();
    std::set<std::string> named;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i >= keptReleases) {
            fs::remove(folder_ / "releases" / std::to_string(numbers[i]));
            continue;
        }
        for (const auto& [name, digest] : readRelease(numbers[i])) named.insert(core::sha256Hex(digest));
    }
    for (const char* part : {"files", "compressed"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / part)) {
            const std::string name = utf8Of(entry.path().filename());
            if (writtenName(part, name) && !named.contains(name.substr(0, 64))) fs::remove(entry.path());
        }
    }
}

}  // namespace publish
