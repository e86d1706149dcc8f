#include "core/profile_text.h"

#include "core/ascii_case.h"

#include <utility>

namespace core {

namespace {

// The caller's buffer holds 2048 characters, its closing NUL included.
constexpr std::size_t kMaxChars = 2047;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The blanks the system trims; Ctrl-Z is among them, as the end mark of old DOS files.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

// Blanks are below 0x40, so none can be the second byte of a double-byte character.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view beforeNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// GBK's second bytes; the system turns a lead byte with any other byte after it into "?".
bool isTrailByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

enum class LoneLead { question, dropped };

// ANSI text as the system reads it into wide characters and writes it back: a lead byte
// takes the next byte with it whatever it is, except a NUL, and a pair that is no character
// reads as "?". A lead byte at the very end is "?" in a file but dropped from an argument,
// as the two conversions the system uses differ there.
std::string systemAnsi(std::string_view text, const LeadBytes& lead, LoneLead loneLead) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (!lead.isLead(c)) {
            out += c;
        } else if (at + 1 == text.size()) {
            if (loneLead == LoneLead::question) out += '?';
        } else if (text[at + 1] == '\0') {
            out += '?';
        } else if (isTrailByte(text[at + 1])) {
            out += c;
            out += text[++at];
        } else {
            out += '?';
            ++at;
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A surrogate without its partner has no character in any ANSI code page: it reads as "?"
// at once. An odd byte at the end is no unit and goes.
std::string utf8FromUtf16(std::string_view bytes, bool bigEndian) {
    std::vector<char16_t> units;
    units.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    std::string out;
    for (std::size_t at = 0; at < units.size(); ++at) {
        const char16_t u = units[at];
        if (isHighSurrogate(u) && at + 1 < units.size() && isLowSurrogate(units[at + 1])) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++at] - 0xDC00));
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            out += '?';
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// How the file's text is held while it is parsed: ANSI text of the code page, or UTF-8
// from a file with a byte order mark. Either way the characters that shape the file
// (blanks, line breaks, "[", "]", "=", quotes) are single bytes.
struct TextForm {
    bool utf8;
    const LeadBytes& lead;

    // Bytes of the character at `at`.
    std::size_t charSize(std::string_view text, std::size_t at) const {
        if (!utf8) return lead.charSize(text, at);
        std::size_t size = 1;
        while (at + size < text.size() && size < 4 && (static_cast<unsigned char>(text[at + size]) & 0xC0) == 0x80)
            ++size;
        return size;
    }

    // The system counts a value's length in UTF-16 units: two for a character beyond the
    // Basic Multilingual Plane, one for any other. Each malformed byte of UTF-8 text is
    // counted as one character.
    static std::size_t unitsOf(std::string_view character) { return character.size() == 4 ? 2 : 1; }

    std::size_t unitCount(std::string_view text) const {
        std::size_t units = 0;
        for (std::size_t at = 0; at < text.size(); at += charSize(text, at))
            units += unitsOf(text.substr(at, charSize(text, at)));
        return units;
    }

    // The first `units` units. A character whose second unit would not fit leaves its first
    // alone, which no code page can show: "?".
    std::string firstUnits(std::string_view text, std::size_t units) const {
        std::size_t at = 0;
        while (at < text.size() && units > 0) {
            const std::size_t size = charSize(text, at);
            const std::size_t need = unitsOf(text.substr(at, size));
            if (need > units) return std::string(text.substr(0, at)) + '?';
            units -= need;
            at += size;
        }
        return std::string(text.substr(0, at));
    }

    // Position of the last single-byte character `c`, or npos.
    std::size_t lastSingle(std::string_view text, char c) const {
        std::size_t found = std::string_view::npos;
        for (std::size_t at = 0; at < text.size(); at += charSize(text, at))
            if (text[at] == c) found = at;
        return found;
    }
};

bool isQuote(char c) { return c == '"' || c == '\''; }

// The value as it lands in the system's wide buffer of 2048 units: up to a NUL, its one pair
// of enclosing quotes taken off. A quoted value that fills the buffer exactly loses its last
// character too, as on the system, which makes room for the closing quote it then drops.
std::string wideValue(std::string_view value, const TextForm& form) {
    value = beforeNul(value);
    const bool quoted = value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    if (!quoted) return form.firstUnits(value, kMaxChars);
    const std::string_view inner = value.substr(1, value.size() - 2);
    return form.firstUnits(inner, form.unitCount(inner) == kMaxChars ? kMaxChars - 1 : kMaxChars);
}

// At most 2047 bytes of ANSI text, never half a double-byte character.
std::string firstAnsiBytes(std::string text, const LeadBytes& lead) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t size = lead.charSize(text, at);
        if (at + size > kMaxChars) break;
        at += size;
    }
    text.resize(at);
    return text;
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

struct FileText {
    std::string text;
    bool utf8;
};

FileText decoded(std::string_view fileBytes, const LeadBytes& lead) {
    if (fileBytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) return {std::string(fileBytes.substr(kUtf8Mark.size())), true};
    if (fileBytes.substr(0, 2) == kUtf16LittleEndianMark) return {utf8FromUtf16(fileBytes.substr(2), false), true};
    if (fileBytes.substr(0, 2) == kUtf16BigEndianMark) return {utf8FromUtf16(fileBytes.substr(2), true), true};
    return {systemAnsi(fileBytes, lead, LoneLead::question), false};
}

}  // namespace

ProfileText::ProfileText(std::string_view fileBytes, const LeadBytes& leadBytes, AnsiFromUtf8 ansiFromUtf8)
    : leadBytes_(leadBytes) {
    const FileText file = decoded(fileBytes, leadBytes_);
    const LeadBytes noLeadBytes;
    const TextForm form{file.utf8, file.utf8 ? noLeadBytes : leadBytes_};
    auto ansi = [&](std::string unicode) {
        if (!file.utf8 || !ansiFromUtf8) return unicode;
        return ansiFromUtf8(unicode);
    };

    sections_.emplace_back();
    sectionIndex_.emplace("", 0);
    Section* current = &sections_.back();
    for (std::string_view line : linesOf(file.text)) {
        line = trimmed(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            const std::size_t close = form.lastSingle(line, ']');
            if (close != std::string_view::npos) {
                const std::string name = ansi(std::string(beforeNul(trimmed(line.substr(1, close - 1)))));
                sectionIndex_.emplace(foldedName(name), sections_.size());
                current = &sections_.emplace_back();
                continue;
            }
        }
        const std::size_t equals = line.find('=');
        const std::string name = ansi(std::string(beforeNul(trimmed(line.substr(0, equals)))));
        std::optional<std::string> value;
        if (equals != std::string_view::npos)
            value = firstAnsiBytes(ansi(wideValue(trimmed(line.substr(equals + 1)), form)), leadBytes_);
        current->keys.emplace(foldedName(name), std::move(value));
    }
}

std::string ProfileText::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    const auto found = sectionIndex_.find(foldedName(trimmed(argumentText(section))));
    if (found != sectionIndex_.end()) {
        const Section& keys = sections_[found->second];
        const auto entry = keys.keys.find(foldedName(trimmed(argumentText(key))));
        if (entry != keys.keys.end() && entry->second) return *entry->second;
    }
    std::string text = argumentText(fallback);
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    return firstAnsiBytes(wideValue(text, TextForm{false, leadBytes_}), leadBytes_);
}

// Only ASCII letters fold, and only where they stand as characters of their own.
std::string ProfileText::foldedName(std::string_view ansiName) const {
    std::string folded(ansiName);
    for (std::size_t at = 0; at < folded.size(); at += leadBytes_.charSize(folded, at))
        folded[at] = lowerAscii(folded[at]);
    return folded;
}

// An argument reaches the system as a C string in the code page.
std::string ProfileText::argumentText(std::string_view text) const {
    return systemAnsi(beforeNul(text), leadBytes_, LoneLead::dropped);
}

}  // namespace core
