#pragma once
#include <string>
#include <vector>

namespace core {

// Lines each ended by CR LF, as the programs write their lists.
std::string joinLines(const std::vector<std::string>& lines);
// A lone CR or a lone LF becomes CR LF, as a multi-line text box holds line breaks.
std::string normalizeLineBreaks(const std::string& text);

}  // namespace core
