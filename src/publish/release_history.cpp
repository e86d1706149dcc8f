#include "publish/release_history.h"

#include "core/text_lines.h"
#include "publish/file_bytes.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <algorithm>
#include <set>

namespace publish {

namespace fs = std::filesystem;

ReleaseHistory::ReleaseHistory(fs::path folder) : folder_(std::move(folder)) {
    for (const char* part : {"releases", "files", "compressed"}) fs::create_directories(folder_ / part);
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

std::vector<ReleaseDigests> ReleaseHistory::releasesBefore(core::ReleaseNumber release) const {
    std::vector<ReleaseDigests> releases;
    for (core::ReleaseNumber number : releaseNumbers()) {
        if (number == release) continue;
        if (releases.size() == keptReleases) break;
        releases.push_back(readRelease(number));
    }
    return releases;
}

fs::path ReleaseHistory::filePath(const core::Sha256Digest& digest) const {
    return folder_ / "files" / core::sha256Hex(digest);
}

fs::path ReleaseHistory::compressedPath(const core::Sha256Digest& digest) const {
    return folder_ / "compressed" / (core::sha256Hex(digest) + ".zst");
}

void ReleaseHistory::keepFile(const fs::path& file, const core::Sha256Digest& digest) const {
    const fs::path kept = filePath(digest);
    if (fs::exists(kept)) return;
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
            if (!named.contains(entry.path().stem().string())) fs::remove(entry.path());
        }
    }
}

}  // namespace publish
