#pragma once
#include "core/lead_bytes.h"
#include "core/sha256.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record of the files the updater installed, with a key configured
// ("InstalledFiles.txt" beside the release record): each file's lower-cased name, its
// folder relative to the program folder, and the SHA-256 of the bytes put there. When a
// newer release no longer lists one of them and the file is still those bytes, the install
// stage removes it; a file the user changed, or one the updater never put there, stays.
namespace core {

inline constexpr std::string_view installedFilesName = "InstalledFiles.txt";

struct InstalledFile {
    std::string name;
    std::string folder;
    Sha256Digest digest{};

    bool operator==(const InstalledFile&) const = default;
};

// A header line, then a line per file (name, folder and the digest in lower case, split by
// tabs), each ended by CR LF.
std::string installedFilesText(const std::vector<InstalledFile>& files);
// Nothing for a text this updater did not write, or one naming a file the update list
// itself would refuse, so that a planted record can remove nothing outside the folder.
std::optional<std::vector<InstalledFile>> parseInstalledFiles(std::string_view text, const LeadBytes& lead);

// Where a file lies as the system resolves its folder and name: one text for every way of
// writing the same place ("data\", ".\data\" and "data/"), which core cannot know.
using ResolvedPlace = std::function<std::string(const InstalledFile&)>;

// The recorded files the release now listed no longer names: none that lies where a listed
// file lies, however the two lists wrote its folder.
std::vector<InstalledFile> droppedFiles(const std::vector<InstalledFile>& recorded,
                                        const std::vector<InstalledFile>& listed, const ResolvedPlace& place);

// The record after a release went in: each listed file that this install put in place
// (`installed`, by folder and name), or that the record held with the same bytes before.
// A listed file the updater never put there stays out of it.
std::vector<InstalledFile> nextInstalledFiles(const std::vector<InstalledFile>& recorded,
                                              const std::vector<InstalledFile>& listed,
                                              const std::vector<InstalledFile>& installed);

}  // namespace core
