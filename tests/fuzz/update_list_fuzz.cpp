// The update list as the updater downloads it: a flag byte choosing the code page, then the
// file. It is cut into lines, cleared of blank lines as after loading, and each line is
// parsed into an entry, whose name and folder must never lead out of the program folder.
#include "core/ansi_text.h"
#include "core/entry_checksum.h"
#include "core/text_lines.h"
#include "core/update_entry.h"
#include "core/update_list.h"

#include "fuzz_input.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::require;

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The characters of the text, each as its bytes; a lead byte at the end stands alone.
std::vector<std::string_view> charactersOf(std::string_view text, const core::LeadBytes& lead) {
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < text.size(); at += lead.charSize(text, at))
        characters.push_back(text.substr(at, lead.charSize(text, at)));
    return characters;
}

bool isSingle(std::string_view character, std::string_view among) {
    return character.size() == 1 && among.find(character[0]) != std::string_view::npos;
}

bool isControl(std::string_view character) {
    return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x20;
}

// A double-byte character is whole when its second byte is one a code page can have.
bool wholeDoubleByteText(std::string_view text, const core::LeadBytes& lead) {
    for (std::string_view character : charactersOf(text, lead)) {
        if (character.size() == 1 && lead.isLead(character[0])) return false;
        if (character.size() == 2 && static_cast<unsigned char>(character[1]) < 0x40) return false;
    }
    return true;
}

// A part the system may read as "..": dots and blanks only, two dots or more.
bool mayBeParent(std::string_view part) {
    return part.find_first_not_of(". ") == std::string_view::npos && part.find('.') != part.rfind('.');
}

void checkName(std::string_view name, const core::LeadBytes& lead) {
    require(!name.empty() && name.find_first_not_of(". ") != std::string_view::npos,
            "a name is not empty and not only dots and blanks");
    require(wholeDoubleByteText(name, lead), "a name is whole double-byte text");
    for (std::string_view character : charactersOf(name, lead))
        require(!isSingle(character, "\\/:") && !isControl(character),
                "a name has no \\, / or : outside double-byte characters, and no control character");
}

void checkFolder(std::string_view folder, const core::LeadBytes& lead) {
    require(folder.empty() || (folder[0] != '\\' && folder[0] != '/'), "a folder is relative");
    require(wholeDoubleByteText(folder, lead), "a folder is whole double-byte text");
    std::string part;
    for (std::string_view character : charactersOf(folder, lead)) {
        require(!isSingle(character, ":") && !isControl(character), "a folder has no : and no control character");
        if (isSingle(character, "\\/")) {
            require(!mayBeParent(part), "a folder has no .. part");
            part.clear();
        } else {
            part += character;
        }
    }
    require(!mayBeParent(part), "a folder has no .. part");
}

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
