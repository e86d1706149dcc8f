#include "core/process_name.h"

namespace core {

std::string asciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string_view fileNamePart(std::string_view path, const LeadBytes& lead) {
    std::size_t start = 0;
    for (std::size_t at = 0; at < path.size(); at += lead.charSize(path, at))
        if (path[at] == '\\') start = at + 1;
    return path.substr(start);
}

bool processNameMatches(std::string_view exeText, std::string_view exeName, const LeadBytes& lead) {
    // A process the system is still starting can be listed without a name yet.
    if (exeName.empty()) return false;
    const std::string name = asciiUpper(exeName);
    return asciiUpper(fileNamePart(exeText, lead)) == name || asciiUpper(exeText) == name;
}

}  // namespace core
