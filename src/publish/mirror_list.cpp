/*
 * Checks mirror URLs one by one and joins them into the list text; mirrorListText checks nothing
 * itself, so each URL should pass mirrorRefusal first.
 */
#include "publish/mirror_list.h"

namespace publish {

std::optional<std::string> mirrorRefusal(std::string_view url) {
    std::string_view rest = url;
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else
        return "\"" + std::string(url) + "\" does not start with \"http://\" or \"https://\"";
    if (!url.ends_with('/')) return "\"" + std::string(url) + "\" does not end with \"/\"";
    if (rest.starts_with('/')) return "\"" + std::string(url) + "\" names no host";
    for (char c : url) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be refused as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return "\"" + std::string(url) + "\" holds a blank or control character";
        }
    }
    return std::nullopt;
}

std::string mirrorListText(const std::vector<std::string>& mirrors) {
    std::string text;
    for (const std::string& mirror : mirrors) text += mirror + "\r\n";
    return text;
}

}  // namespace publish
