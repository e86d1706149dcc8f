// The updater's configuration file as the profile reader takes it. Input: a flag byte
// choosing the code page, then NUL-separated texts: a section, a key, a fallback and a value
// for a file of one line; the rest is the file itself, NUL bytes and all. The reader answers
// the section and key given and every piece of the file between "[", "]", "=" and line
// breaks, so the fuzzer reaches the names the file holds.
#include "core/profile_text.h"

#include "fuzz_input.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::require;

constexpr std::size_t kMaxValue = 2047;
// Enough names to reach the file's sections and keys, few and short enough to keep the
// search fast.
constexpr std::size_t kMostNames = 8;
constexpr std::size_t kLongestName = 64;

bool isTrailByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Text the system hands back whole: every lead byte has a second byte of the code page.
bool wholeAnsi(std::string_view text, const core::LeadBytes& lead) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!lead.isLead(text[at])) continue;
        if (at + 1 == text.size() || !isTrailByte(text[at + 1])) return false;
        ++at;
    }
    return true;
}

bool hasByteOrderMark(std::string_view file) {
    return file.substr(0, 3) == "\xEF\xBB\xBF" || file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF";
}

bool isBlank(char c) { return std::string_view(" \t\v\f\x1A").find(c) != std::string_view::npos; }

bool hasAny(std::string_view text, std::string_view among) { return text.find_first_of(among) != std::string_view::npos; }

// ASCII letters upper-cased where they stand as characters of their own.
std::string upperCased(std::string_view text, const core::LeadBytes& lead) {
    std::string upper(text);
    for (std::size_t at = 0; at < upper.size(); at += lead.charSize(upper, at))
        if (upper[at] >= 'a' && upper[at] <= 'z') upper[at] = static_cast<char>(upper[at] - 'a' + 'A');
    return upper;
}

std::vector<std::string> piecesOf(std::string_view file) {
    std::vector<std::string> pieces{""};
    std::size_t start = 0;
    while (start < file.size() && pieces.size() < kMostNames) {
        const std::size_t end = file.find_first_of("\r\n[]=", start);
        const std::string piece(file.substr(start, std::min(end - start, kLongestName)));
        if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Two fallbacks that come back as they are: an answer that does not change with them came
// from the file.
constexpr std::string_view kFallback = "\x01";
constexpr std::string_view kOtherFallback = "\x02";

struct Readers {
    const core::ProfileText& file;
    const core::ProfileText& again;
    const core::ProfileText& empty;
};

// Whether the answer came from the file; if so, what it is.
std::optional<std::string> checkAnswer(const Readers& readers, bool ansiFile, const std::string& section,
                                       const std::string& key, const core::LeadBytes& lead) {
    const std::string answer = readers.file.readString(section, key, kFallback);
    require(readers.again.readString(section, key, kFallback) == answer, "the same bytes give the same answers");
    require(readers.file.readString(upperCased(section, lead), upperCased(key, lead), kFallback) == answer,
            "ASCII letters in names match either case");
    require(readers.file.readString(" \t" + section, "\v" + key, kFallback) == answer, "blanks before names go");
    if (readers.file.readString(section, key, kOtherFallback) != answer) return std::nullopt;
    require(answer.size() <= kMaxValue, "a value is at most 2047 bytes");
    require(!hasAny(answer, std::string_view("\r\n\0", 3)), "a value holds no line break and no NUL");
    if (ansiFile) require(wholeAnsi(answer, lead), "a value from an ANSI file is whole code page text");
    return answer;
}

// What a fallback comes back as when the file has no answer.
std::string checkFallback(const core::ProfileText& empty, std::string_view fallback, const core::LeadBytes& lead) {
    const std::string answer = empty.readString("", "", fallback);
    require(answer.size() <= kMaxValue, "a fallback comes back as at most 2047 bytes");
    require(wholeAnsi(answer, lead), "a fallback comes back as whole code page text");
    return answer;
}

// A name or value the system writes and reads back unchanged: one line, no blanks at its
// ends, whole code page text.
bool plain(std::string_view text, const core::LeadBytes& lead) {
    return !hasAny(text, std::string_view("\r\n\0", 3)) && wholeAnsi(text, lead) &&
           (text.empty() || (!isBlank(text.front()) && !isBlank(text.back())));
}

std::string keyLine(std::string_view section, std::string_view key, std::string_view value) {
    return "[" + std::string(section) + "]\r\n" + std::string(key) + "=" + std::string(value) + "\r\n";
}

// Names that a "[section]" and a "key=" line of their own give back as they are.
bool writableNames(std::string_view section, std::string_view key, const core::LeadBytes& lead) {
    return !section.empty() && plain(section, lead) && plain(key, lead) && key.find('=') == std::string_view::npos &&
           (key.empty() || key.front() != '[');
}

// A later line of the key, or a later section of the name, never changes what the first gave.
void checkLaterLinesChangeNothing(std::string_view file, const std::string& section, const std::string& key,
                                  const core::LeadBytes& lead) {
    if (hasByteOrderMark(file) || !writableNames(section, key, lead)) return;
    const core::ProfileText reader(file, lead);
    const std::string answer = reader.readString(section, key, kFallback);
    if (reader.readString(section, key, kOtherFallback) != answer) return;
    const std::string more = std::string(file) + "\r\n" + std::string(key) + "=\x03\r\n" + keyLine(section, key, "\x03");
    require(core::ProfileText(more, lead).readString(section, key, kFallback) == answer,
            "the first section of a name and its first line of a key answer");
}

void checkWrittenValueReadsBack(std::string_view section, std::string_view key, std::string_view value,
                                const core::LeadBytes& lead) {
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (!writableNames(section, key, lead) || !plain(value, lead) || quoted || value.size() > kMaxValue) return;
    const std::string file = keyLine(section, key, value);
    require(core::ProfileText(file, lead).readString(section, key, kFallback) == value,
            "a value written as key=value is read back");
    const std::string padded = " [ " + std::string(section) + "\t]\r\n\t" + std::string(key) + " = " +
                               std::string(value) + " \x1A\r\n";
    require(core::ProfileText(padded, lead).readString(section, key, kFallback) == value,
            "blanks around names and values are no part of them");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    const core::LeadBytes& lead = input.leadBytes();
    const std::string section(input.next());
    const std::string key(input.next());
    const std::string_view fallback = input.next();
    const std::string_view value = input.next();
    const std::string_view file = input.rest();

    const core::ProfileText reader(file, lead);
    const core::ProfileText again(file, lead);
    const core::ProfileText empty("", lead);
    const Readers readers{reader, again, empty};
    const bool ansiFile = !hasByteOrderMark(file);
    const std::string fallbackAnswer = checkFallback(empty, fallback, lead);
    if (!checkAnswer(readers, ansiFile, section, key, lead))
        require(reader.readString(section, key, fallback) == fallbackAnswer, "a fallback does not depend on the file");
    const std::vector<std::string> pieces = piecesOf(file);
    for (const std::string& pieceSection : pieces)
        for (const std::string& pieceKey : pieces) checkAnswer(readers, ansiFile, pieceSection, pieceKey, lead);
    checkLaterLinesChangeNothing(file, section, key, lead);
    checkWrittenValueReadsBack(section, key, value, lead);
    return 0;
}
