// The update list as the updater downloads it: a flag byte choosing the code page, then the
// file. It is cut into lines, cleared of blank lines as after loading, and each line is
// parsed into an entry, whose name and folder must never lead out of the program folder.
#include "core/ansi_text.h"
#include "core/entry_checksum.h"
#include "core/text_lines.h"
#include "core/update_entry.h"
#include "core/update_list.h"
#include "core/updater_files.h"

#include "fuzz_input.h"

#include <algorithm>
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

// The part as the system reads it, trailing dots and blanks dropped, ASCII lower-cased.
std::string asTheSystemReadsIt(std::string_view part) {
    const std::size_t last = part.find_last_not_of(". ");
    return last == std::string_view::npos ? std::string() : asciiLower(std::string(part.substr(0, last + 1)));
}

// Written out apart from the parse's own rule: the name before its first dot, blanks cut.
// Code page 1252 (the single-byte one here) also has the superscript digits 0xB9 0xB2 0xB3.
bool isDevice(std::string_view part, const core::LeadBytes& lead) {
    std::string base = asTheSystemReadsIt(part);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    const bool singleByte = !lead.isLead('\x81');
    std::vector<std::string> devices = {"con", "prn", "aux", "nul"};
    for (const char digit : std::string("0123456789") + (singleByte ? "\xB9\xB2\xB3" : "")) {
        devices.push_back(std::string("com") + digit);
        devices.push_back(std::string("lpt") + digit);
    }
    return std::find(devices.begin(), devices.end(), base) != devices.end();
}

// The parts of a path, split at "\" and "/" outside double-byte characters.
std::vector<std::string> partsOf(std::string_view path, const core::LeadBytes& lead) {
    std::vector<std::string> parts(1);
    for (std::string_view character : charactersOf(path, lead)) {
        if (isSingle(character, "\\/")) {
            parts.emplace_back();
        } else {
            parts.back() += character;
        }
    }
    return parts;
}

// Where the file is installed, folder and name run together: no device on the way, and
// neither inside nor in the place of the download folder.
void checkInstalledPath(std::string_view path, const core::LeadBytes& lead) {
    const std::vector<std::string> parts = partsOf(path, lead);
    for (const std::string& part : parts) require(!isDevice(part, lead), "no part of the installed path is a device");
    const auto top = std::find_if(parts.begin(), parts.end(), [](const std::string& part) {
        return part.find_first_not_of(". ") != std::string::npos;
    });
    require(top != parts.end() && asTheSystemReadsIt(*top) != "update",
            "the installed path is not in or at the download folder");
    if (top + 1 == parts.end()) {
        for (std::string_view own : core::updaterFileNames())
            require(asTheSystemReadsIt(*top) != asciiLower(std::string(own)),
                    "a file at the top is not the updater's own");
    }
}

void checkName(std::string_view name, const core::LeadBytes& lead) {
    require(!name.empty() && name.find_first_not_of(". ") != std::string_view::npos,
            "a name is not empty and not only dots and blanks");
    require(wholeDoubleByteText(name, lead), "a name is whole double-byte text");
    for (std::string_view character : charactersOf(name, lead))
        require(!isSingle(character, "\\/:<>\"*?#%") && !isControl(character),
                "a name has none of \\ / : < > \" * ? # % outside double-byte characters, and no control character");
    require(!isDevice(name, lead), "a name is no device");
}

void checkFolder(std::string_view folder, const core::LeadBytes& lead) {
    require(folder.empty() || (folder[0] != '\\' && folder[0] != '/'), "a folder is relative");
    require(wholeDoubleByteText(folder, lead), "a folder is whole double-byte text");
    std::string part;
    for (std::string_view character : charactersOf(folder, lead)) {
        require(!isSingle(character, ":<>\"*?#%") && !isControl(character),
                "a folder has none of : < > \" * ? # % and no control character");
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
