#pragma once
#include "core/lead_bytes.h"

#include <string>
#include <string_view>

// The rules every name and folder the updater takes from outside must keep, written out
// apart from the parsers' own code: the update list's entries and the install journal's
// files are checked against the same rules, so neither can lead out of the program folder.
namespace fuzz {

// ASCII letters lower-cased, every other byte as it is.
std::string asciiLower(std::string text);

// A bare file name: not empty nor only dots and blanks, whole double-byte text, none of
// \ / : < > " * ? # % nor a control character outside double-byte characters, no device.
void checkName(std::string_view name, const core::LeadBytes& lead);
// A relative folder of whole double-byte text with no ".." part and none of : < > " * ? # %
// nor a control character.
void checkFolder(std::string_view folder, const core::LeadBytes& lead);
// Folder and name run together: no device on the way, neither inside nor in the place of
// the download folder, and not in the place of the log file.
void checkInstalledPath(std::string_view path, const core::LeadBytes& lead);

}  // namespace fuzz
