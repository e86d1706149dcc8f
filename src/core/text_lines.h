#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Lines each ended by CR LF, as the programs write their lists.
std::string joinLines(const std::vector<std::string>& lines);
// A lone CR or a lone LF becomes CR LF, as a multi-line text box holds line breaks.
std::string normalizeLineBreaks(const std::string& text);
// The lines of a text as a list control takes it in: CR LF, a lone CR and a lone LF each
// end a line, and a break at the very end opens no further, empty line.
std::vector<std::string> splitLines(std::string_view text);

// The lines of a record the programs wrote themselves, every one ended by CR LF: nothing
// when the last line lacks its break, so a record cut short never reads as a shorter one.
// A lone CR or LF stays inside its line, for the record's own checks to refuse. An empty
// text holds no line.
std::optional<std::vector<std::string_view>> recordLines(std::string_view text);

// The fields of a line split at every `separator`: one more than there are separators,
// empty ones included.
std::vector<std::string_view> splitFields(std::string_view line, char separator);

// One "key=value" line, split at its first "=".
struct KeyValue {
    std::string key;
    std::string value;
};

enum class KeyValueFault {
    badLine,      // a line without "=", or with an empty key
    repeatedKey,  // a key given on an earlier line
};

struct KeyValueLines {
    std::vector<KeyValue> pairs;  // in the text's order, up to the line at fault
    std::optional<KeyValueFault> fault;
};

// The key=value lines of a signed file, its lines as splitLines gives them, empty ones
// skipped, nothing trimmed. Reading stops at the first line at fault, so that a caller
// that checks each value in turn refuses the file for its first fault in line order.
KeyValueLines readKeyValueLines(std::string_view text);

}  // namespace core
