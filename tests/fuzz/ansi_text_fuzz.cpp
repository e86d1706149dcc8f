// The ANSI text searches over text from outside (list files, URLs, server answers): a flag
// byte choosing the code page, then text, separator, start mark and end mark, separated
// by NUL bytes.
#include "core/ansi_text.h"

#include "fuzz_input.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::require;

// Splitting must be undone exactly by joining: "a,b," at "," has to give "a", "b" and an empty
// last piece, since dropping that piece would lose the final comma.
void checkSplit(std::string_view text, std::string_view separator, const core::LeadBytes& lead) {
    const std::vector<std::string> pieces = core::SplitString(text, separator, lead);
    // Text that is only a separator still has to give pieces, empty ones; no piece at all is kept
    // for empty text.
    require(text.empty() == pieces.empty(), "only empty text gives no piece");
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined += separator;
        joined += pieces[i];
        // The search goes by character, so a separator byte that is the second half of a
        // double-byte character may stay inside a piece.
        require(core::findAnsi(pieces[i], separator, lead) == std::string_view::npos,
                "no piece holds the separator where a character starts");
    }
    require(joined == text, "the pieces joined with the separator give back the text");
}

// An empty result passes unchecked. For "x<ab>y" with the marks "<" and ">", the start is found at
// 1, so the two bytes from 2 on must be "ab".
void checkBetween(std::string_view text, std::string_view start, std::string_view end, const core::LeadBytes& lead) {
    const std::string between = core::TextBetween(text, start, end, lead);
    if (between.empty()) return;
    // This search goes by plain bytes and accepts a match anywhere; the place is held down by the
    // start mark below.
    require(text.find(between + std::string(end)) != std::string_view::npos,
            "the text between is a part of the text, followed by the end mark");
    require(core::findAnsi(between, end, lead) == std::string_view::npos,
            "the text between stops at the first end mark");
    const std::size_t found = core::findAnsi(text, start, lead);
    if (found != std::string_view::npos)
        require(text.substr(found + start.size(), between.size()) == between,
                "the text between begins right after the start mark");
}

void checkRemoval(std::string_view text, std::string_view piece, const core::LeadBytes& lead) {
    const std::string rest = core::removeAllAnsi(text, piece, lead);
    require(rest.size() <= text.size(), "removing never adds");
    // Has to return before the remainder below, which would divide by zero for an empty piece.
    if (piece.empty()) {
        require(rest == text, "removing nothing keeps the text");
        return;
    }
    // Taking a 2-byte piece out of 7 bytes may leave 7, 5, 3 or 1. The sizes are unsigned, so the
    // check that nothing was added has to come first.
    require((text.size() - rest.size()) % piece.size() == 0, "only whole pieces are removed");
}

}  // namespace

// The order of the next() calls is the input's layout, so swapping two would give existing seeds
// another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    const core::LeadBytes& lead = input.leadBytes();
    const std::string_view text = input.next();
    const std::string_view separator = input.next();
    const std::string_view start = input.next();
    const std::string_view end = input.next();
    checkSplit(text, separator, lead);
    checkBetween(text, start, end, lead);
    checkRemoval(text, separator, lead);
    return 0;
}
