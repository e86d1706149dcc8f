#pragma once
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

}  // namespace core
