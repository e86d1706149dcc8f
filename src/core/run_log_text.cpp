#include "core/run_log_text.h"

#include <algorithm>
#include <cstdio>

namespace core {

namespace {

constexpr char kReplacement = '?';

bool isBreak(char c) { return c == '\r' || c == '\n'; }

// A control character other than tab would act on the console or editor that shows the
// log (a title change, an erased line), and servers' text reaches the log unchecked.
bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// A lead byte before a byte below 0x40 is no character of any double-byte code page: it
// stands alone, so that it cannot take a control character for its second byte.
std::size_t charSizeAt(std::string_view text, std::size_t at, const LeadBytes& lead) {
    const std::size_t size = lead.charSize(text, at);
    return size == 2 && static_cast<unsigned char>(text[at + 1]) < 0x40 ? 1 : size;
}

bool isBroken(std::string_view text, std::size_t at, std::size_t size, const LeadBytes& lead) {
    return size == 1 && (isControl(text[at]) || lead.isLead(text[at]));
}

// The text on one line, cut to the limit without splitting a double-byte character.
std::string oneLine(std::string_view text, const LeadBytes& lead) {
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        if (isBreak(text[at])) {
            while (at < text.size() && isBreak(text[at])) ++at;
            if (at < text.size() && line.size() < runLogLineLimit) line += ' ';
            continue;
        }
        const std::size_t size = charSizeAt(text, at, lead);
        if (line.size() + size > runLogLineLimit) break;
        if (isBroken(text, at, size, lead)) {
            line += kReplacement;
        } else {
            line.append(text, at, size);
        }
        at += size;
    }
    return line;
}

}  // namespace

std::string runLogLine(const LocalTime& time, std::string_view text, const LeadBytes& lead) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return stamp + oneLine(text, lead) + "\r\n";
}

std::string_view runLogKept(std::string_view text, std::size_t adding, std::size_t limit) {
    if (adding <= limit && text.size() <= limit - adding) return text;
    const std::size_t room = adding <= limit ? std::min(limit / 2, limit - adding) : 0;
    // The kept part begins right after a line break, within the last `room` bytes.
    const std::size_t from = text.size() - std::min(room, text.size());
    if (from == 0) return text;
    const std::size_t lineStart = text.find('\n', from - 1);
    return lineStart == std::string_view::npos ? text.substr(text.size()) : text.substr(lineStart + 1);
}

}  // namespace core
