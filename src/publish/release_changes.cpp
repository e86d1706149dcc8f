#include "publish/release_changes.h"

#include "core/text_lines.h"
#include "core/update_entry.h"
#include "publish/host_text.h"
#include "publish/release_list.h"

#include <map>
#include <ostream>

namespace publish {

namespace {

struct Listed {
    std::uint64_t size = 0;
    std::string digest;
};

// The files a list names, by their place (folder and name, lower-case code page 936).
std::map<std::string, Listed> listedFiles(std::string_view list) {
    std::map<std::string, Listed> files;
    for (const std::string& line : core::splitLines(list)) {
        const core::EntryParse parse = core::parseUpdateEntry(line, core::codePage936LeadBytes, lowerCodePage936);
        if (parse.kind != core::EntryParse::Kind::entry) continue;
        files[parse.entry.folder + parse.entry.name] = {static_cast<std::uint64_t>(parse.entry.size),
                                                        parse.entry.fourthField.value_or("")};
    }
    return files;
}

std::string shown(const std::string& place) { return fromCodePage936(place).value_or(place); }

}  // namespace

ReleaseChanges changesBetween(std::string_view previousList, std::string_view nextList) {
    const std::map<std::string, Listed> before = listedFiles(previousList);
    const std::map<std::string, Listed> after = listedFiles(nextList);
    ReleaseChanges changes;
    for (const auto& [place, file] : after) {
        const auto old = before.find(place);
        if (old == before.end()) {
            changes.added.push_back({shown(place), file.size, 0});
        } else if (old->second.size != file.size || old->second.digest != file.digest) {
            changes.changed.push_back({shown(place), file.size, old->second.size});
        } else {
            continue;
        }
        changes.downloadBytes += file.size;
    }
    for (const auto& [place, file] : before) {
        if (!after.contains(place)) changes.removed.push_back({shown(place), file.size, 0});
    }
    return changes;
}

void printChanges(const ReleaseChanges& changes, std::ostream& out) {
    for (const FileChange& file : changes.added) {
        out << "  added    " << file.path << " (" << withThousandsSeparators(file.size) << " bytes)\n";
    }
    for (const FileChange& file : changes.changed) {
        out << "  changed  " << file.path << " (" << withThousandsSeparators(file.previousSize) << " -> "
            << withThousandsSeparators(file.size) << " bytes)\n";
    }
    for (const FileChange& file : changes.removed) {
        out << "  removed  " << file.path << " (" << withThousandsSeparators(file.size) << " bytes)\n";
    }
    out << changes.added.size() << " added, " << changes.changed.size() << " changed, " << changes.removed.size()
        << " removed; an updater without a key at the previous release downloads "
        << withThousandsSeparators(changes.downloadBytes) << " bytes\n";
}

}  // namespace publish
