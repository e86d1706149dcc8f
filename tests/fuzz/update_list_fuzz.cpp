// The update list as the updater downloads it: a flag byte choosing the code page, then the
// file. It is cut into lines, cleared of blank lines as after loading, and each line is
// parsed into an entry, whose name and folder must never lead out of the program folder.
#include "core/ansi_text.h"
#include "core/entry_checksum.h"
#include "core/text_lines.h"
#include "core/update_entry.h"
#include "core/update_list.h"

#include "fuzz_input.h"
#include "listed_place.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::asciiLower;
using fuzz::checkFolder;
using fuzz::checkInstalledPath;
using fuzz::checkName;
using fuzz::require;

// A line pins its file exactly when its fourth field is a SHA-256; only a demanded
// checksum refuses a line, and then exactly one that pins nothing.
void checkChecksum(const core::UpdateEntry& entry) {
    const std::optional<core::Sha256Digest> field =
        entry.fourthField ? core::parseSha256Field(*entry.fourthField).digest : std::nullopt;
    const core::EntryChecksum optional = core::entryChecksum(entry, core::ChecksumDemand::optional);
    const core::EntryChecksum required = core::entryChecksum(entry, core::ChecksumDemand::required);
    require(optional.digest == field && required.digest == field, "the digest is the fourth field's");
    require(!optional.refusal, "an optional checksum refuses nothing");
    require(required.refusal.has_value() == !field.has_value(), "a demanded checksum refuses exactly the unpinned");
}

void checkParse(const std::string& line, const core::LeadBytes& lead) {
    const core::EntryParse parse = core::parseUpdateEntry(line, lead, asciiLower);
    switch (parse.kind) {
        case core::EntryParse::Kind::blank:
            require(line.empty() || line == " ", "only \"\" and \" \" are blank");
            return;
        case core::EntryParse::Kind::refused:
            require(parse.entry.name.empty() && parse.entry.folder.empty() && parse.entry.size == 0 &&
                        !parse.entry.fourthField,
                    "a refused line gives no entry");
            require(!core::refusalReason(parse.refusal).empty(), "a refusal has a reason");
            return;
        case core::EntryParse::Kind::entry:
            break;
    }
    require(parse.fields == core::SplitString(line, "|", lead) && parse.fields.size() >= 3,
            "an entry comes from three fields or more");
    const core::UpdateEntry& entry = parse.entry;
    require(entry.name == asciiLower(parse.fields[0]) && entry.folder == asciiLower(parse.fields[2]),
            "name and folder are the first and third fields, lower-cased");
    checkName(entry.name, lead);
    checkFolder(entry.folder, lead);
    checkInstalledPath(entry.folder + entry.name, lead);
    require(entry.size >= 0, "a size is not negative");
    require(entry.fourthField.has_value() == (parse.fields.size() > 3), "a fourth field is kept when listed");
    checkChecksum(entry);
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (!line.empty()) kept.push_back(line);
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    const core::LeadBytes& lead = input.leadBytes();
    const std::vector<std::string> lines = core::splitLines(input.rest());
    for (const std::string& line : lines)
        require(line.find_first_of("\r\n") == std::string::npos, "a line holds no line break");
    const std::vector<std::string> kept = core::removeBlankLines(lines);
    require(nonEmpty(kept) == nonEmpty(lines), "removing blank lines keeps every other line, in order");
    for (const std::string& line : kept) checkParse(line, lead);
    return 0;
}
