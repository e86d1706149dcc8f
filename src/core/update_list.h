#pragma once
#include "core/update_entry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One pass of the blank-line removal the update list gets right after it is loaded: the
// lines are joined, each followed by CR LF, every LF CR pair is cut out (scanning from the
// left, pairs never overlap), and the text is taken back in as a list takes text
// (splitLines). An empty line that follows another line goes; an empty first line stays,
// and so does a line of one blank: the entry parse skips both.
std::vector<std::string> blankLinePass(const std::vector<std::string>& lines);

// The removal as the load step applies it: two passes in a row.
std::vector<std::string> removeBlankLines(const std::vector<std::string>& lines);

// The first entry of the list that installs the file `name` (lower-case) into the program
// folder itself, as the loop would take it up; none when no line does. Lines the entry
// parse refuses are passed over.
std::optional<UpdateEntry> programFolderEntry(const std::vector<std::string>& lines, std::string_view name,
                                              const LeadBytes& lead, const LowerCase& lower);

}  // namespace core
