#include "listed_place.h"

#include "fuzz_input.h"

#include "core/updater_files.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fuzz {

namespace {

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

}  // namespace

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void checkInstalledPath(std::string_view path, const core::LeadBytes& lead) {
    const std::vector<std::string> parts = partsOf(path, lead);
    for (const std::string& part : parts) require(!isDevice(part, lead), "no part of the installed path is a device");
    const auto top = std::find_if(parts.begin(), parts.end(), [](const std::string& part) {
        return part.find_first_not_of(". ") != std::string::npos;
    });
    require(top != parts.end() && asTheSystemReadsIt(*top) != "update",
            "the installed path is not in or at the download folder");
    for (std::string_view own : core::updaterFileNames())
        require(asTheSystemReadsIt(*top) != asciiLower(std::string(own)), "the top part is not the updater's own");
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

}  // namespace fuzz
