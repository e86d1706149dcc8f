#include "core/update_list.h"

#include "core/text_lines.h"

namespace core {

std::vector<std::string> blankLinePass(const std::vector<std::string>& lines) {
    std::string joined = joinLines(lines);
    std::string kept;
    kept.reserve(joined.size());
    for (std::size_t at = 0; at < joined.size(); ++at) {
        if (joined.compare(at, 2, "\n\r") == 0) {
            ++at;
            continue;
        }
        kept += joined[at];
    }
    return splitLines(kept);
}

std::vector<std::string> removeBlankLines(const std::vector<std::string>& lines) {
    return blankLinePass(blankLinePass(lines));
}

}  // namespace core
