/*
 * Cuts text into lines, fields and key=value pairs, and joins lines back together. splitLines
 * takes a break of any kind and copies each line out, while recordLines and splitFields return
 * views, so the caller's text must outlive their results. readKeyValueLines builds on splitLines
 * and hands back the pairs read before a fault along with it.
 */
#include "core/text_lines.h"

#include <set>

namespace core {

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string normalizeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break;
            // "\n\r" does give two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(begin, end - begin));
        // Without a last break, end is text.size(), where substr gives an empty view; begin then
        // passes the size and the loop ends.
        bool crLf = text.substr(end, 2) == "\r\n";
        begin = end + (crLf ? 2 : 1);
    }
    return lines;
}

std::optional<std::vector<std::string_view>> recordLines(std::string_view text) {
    if (!text.empty() && !text.ends_with("\r\n")) return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t from = 0; from < text.size();) {
        // Always found: the text ends with CR LF and from lies before that last pair or on it.
        const std::size_t end = text.find("\r\n", from);
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t end = line.find(separator, from);
        fields.push_back(line.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) return fields;
        // After a separator that ends the line, from equals line.size(), so the next round adds
        // the empty last field.
        from = end + 1;
    }
}

KeyValueLines readKeyValueLines(std::string_view text) {
    KeyValueLines read;
    std::set<std::string> seen;
    for (const std::string& line : splitLines(text)) {
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            read.fault = KeyValueFault::badLine;
            return read;
        }
        std::string key = line.substr(0, equals);
        if (!seen.insert(key).second) {
            read.fault = KeyValueFault::repeatedKey;
            return read;
        }
        // Only the first "=" splits: "k=1=2" gives the key "k" and the value "1=2".
        read.pairs.push_back({std::move(key), line.substr(equals + 1)});
    }
    return read;
}

}  // namespace core
