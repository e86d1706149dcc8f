/*
 * Strips blank lines from the update list and finds the entry for one file in it, parsing line by
 * line up to the first match.
 */
#include "core/update_list.h"

#include "core/text_lines.h"

namespace core {

std::vector<std::string> blankLinePass(const std::vector<std::string>& lines) {
    std::string joined = joinLines(lines);
    std::string kept;
    kept.reserve(joined.size());
    for (std::size_t at = 0; at < joined.size(); ++at) {
        // For "a", "", "b" the text "a\r\n\r\nb\r\n" loses its first LF and second CR, leaving
        // "a\r\nb\r\n".
        if (joined.compare(at, 2, "\n\r") == 0) {
            ++at;
            continue;
        }
        kept += joined[at];
    }
    return splitLines(kept);
}

std::vector<std::string> removeBlankLines(const std::vector<std::string>& lines) {
    // A line holding "a\n\nb" leaves the first pass as "a", "", "b"; the second removes that
    // blank.
    return blankLinePass(blankLinePass(lines));
}

std::optional<UpdateEntry> programFolderEntry(const std::vector<std::string>& lines, std::string_view name,
                                              const LeadBytes& lead, const LowerCase& lower) {
    for (const std::string& line : lines) {
        const EntryParse parse = parseUpdateEntry(line, lead, lower);
        if (parse.kind == EntryParse::Kind::entry && parse.entry.folder.empty() && parse.entry.name == name)
            return parse.entry;
    }
    return std::nullopt;
}

}  // namespace core
