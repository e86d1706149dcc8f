#pragma once
#include "core/sha256.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// One file of a release, as found under the release folder.
struct ReleaseFile {
    std::vector<std::string> folders;  // the folders above it, outermost first, UTF-8
    std::string name;                  // UTF-8, as in the release
    std::filesystem::path source;
};

// A file as the served folder holds it, with what its list line says.
struct ListedFile {
    std::string name;       // code page 936, as in the release: the list's name field
    std::string folder;     // code page 936, "\" after each folder; empty at the top
    std::string lowerName;  // code page 936: its name in the served folder and in the URL
    const ReleaseFile* file = nullptr;
};

struct ListPlan {
    std::vector<ListedFile> files;     // in the order of the release files
    std::vector<std::string> refusals;  // why the release cannot be listed, UTF-8; none when it can
};

// Names and folders of the update list for these files (size and checksum follow once the
// file is copied), or every reason the format cannot carry them: a "|" in a name or
// folder, a character outside code page 936, two files whose lower-case names meet in
// the one flat folder (or meet the name of a list or of the release manifest), a file at
// the top that would take the name of one of the updater's own (its executable, or a file
// of core/updater_files.h), a line the updater would refuse (which covers the names
// Windows cannot hold, see core/windows_names.h, and the short names with "~" at the top
// that may stand for the updater's own files).
ListPlan planList(const std::vector<ReleaseFile>& files);

// The whole line: name "|" size with "," between thousands "|" folder "|" SHA-256.
std::string listLine(const ListedFile& listed, std::uint64_t size, const core::Sha256Digest& digest);

// 1234567 as "1,234,567".
std::string withThousandsSeparators(std::uint64_t value);

// The update list's own lower-casing: code page 936 text lowered by the Unicode rules.
std::string lowerCodePage936(std::string ansi);

}  // namespace publish
