/*
 * Turns the list of installed files into text and back, and compares such lists. Reading is all or
 * nothing: one bad line voids the whole record, so a caller never gets a partial list.
 * droppedFiles matches files by the place the caller's resolver gives, while nextInstalledFiles
 * matches name and folder exactly as written.
 */
#include "core/installed_files.h"

#include "core/install_journal.h"
#include "core/text_lines.h"

#include <algorithm>
#include <set>

namespace core {

namespace {

constexpr std::string_view kHeader = "installed-files 1";

bool samePlace(const InstalledFile& a, const InstalledFile& b) { return a.name == b.name && a.folder == b.folder; }

// Leaves the digest out, so a file counts as held even when its bytes differ.
bool holdsPlace(const std::vector<InstalledFile>& files, const InstalledFile& file) {
    return std::ranges::any_of(files, [&](const InstalledFile& other) { return samePlace(other, file); });
}

// Compares the digest too: the same place with other bytes does not count.
bool holds(const std::vector<InstalledFile>& files, const InstalledFile& file) {
    return std::ranges::find(files, file) != files.end();
}

std::optional<InstalledFile> fileOf(std::string_view line, const LeadBytes& lead) {
    const std::vector<std::string_view> fields = splitFields(line, '\t');
    if (fields.size() != 3) return std::nullopt;
    InstalledFile file{std::string(fields[0]), std::string(fields[1])};
    const std::string_view hex = fields[2];
    const std::optional<Sha256Digest> digest = parseSha256Field(hex).digest;
    // The updater writes the digest in lower case: any other spelling is not its text.
    if (!digest || sha256Hex(*digest) != hex || !listedAsWritten(file.name, file.folder, lead)) return std::nullopt;
    file.digest = *digest;
    return file;
}

}  // namespace

// Nothing is checked here: a name with a tab in it would give four fields, and parseInstalledFiles
// would then refuse the whole record.
std::string installedFilesText(const std::vector<InstalledFile>& files) {
    std::vector<std::string> lines{std::string(kHeader)};
    for (const InstalledFile& file : files) lines.push_back(file.name + "\t" + file.folder + "\t" + sha256Hex(file.digest));
    return joinLines(lines);
}

std::optional<std::vector<InstalledFile>> parseInstalledFiles(std::string_view text, const LeadBytes& lead) {
    const std::optional<std::vector<std::string_view>> lines = recordLines(text);
    if (!lines || lines->empty() || lines->front() != kHeader) return std::nullopt;
    std::vector<InstalledFile> files;
    // A header alone gives an empty list, which differs from the nothing returned for an
    // unreadable text.
    for (std::size_t i = 1; i < lines->size(); ++i) {
        std::optional<InstalledFile> file = fileOf((*lines)[i], lead);
        if (!file) return std::nullopt;
        files.push_back(std::move(*file));
    }
    return files;
}

std::vector<InstalledFile> droppedFiles(const std::vector<InstalledFile>& recorded,
                                        const std::vector<InstalledFile>& listed, const ResolvedPlace& place) {
    // Digests play no part, so a listed file with new bytes still keeps its recorded place from
    // being dropped.
    std::set<std::string> listedPlaces;
    for (const InstalledFile& file : listed) listedPlaces.insert(place(file));
    std::vector<InstalledFile> dropped;
    for (const InstalledFile& file : recorded)
        if (!listedPlaces.contains(place(file))) dropped.push_back(file);
    return dropped;
}

std::vector<InstalledFile> nextInstalledFiles(const std::vector<InstalledFile>& recorded,
                                              const std::vector<InstalledFile>& listed,
                                              const std::vector<InstalledFile>& installed) {
    std::vector<InstalledFile> next;
    // The entry kept is the listed one, with its digest. If a file is recorded with digest A,
    // listed with B and not in installed, both tests fail and it leaves the record.
    for (const InstalledFile& file : listed)
        if (holdsPlace(installed, file) || holds(recorded, file)) next.push_back(file);
    return next;
}

}  // namespace core
