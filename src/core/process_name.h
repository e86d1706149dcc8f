#pragma once
#include "core/lead_bytes.h"

#include <string>
#include <string_view>

// Which running processes an executable name stands for, when the updater must stop every
// program that runs from a file before it replaces that file.
namespace core {

// The text with the ASCII letters a to z made capitals. Every other byte stays as it is,
// the bytes of double-byte characters and full-width letters included, so two names only
// meet when they differ in the case of plain Latin letters.
std::string asciiUpper(std::string_view text);

// What follows the last "\" of a path (the whole text when there is none). A "\" that is
// the second byte of a double-byte character separates nothing.
std::string_view fileNamePart(std::string_view path, const LeadBytes& lead);

// Whether a process, whose executable the system names by `exeText` (a bare file name on
// the NT family, a full path on Windows 95, 98 and Me), runs from `exeName`: the file name
// part of `exeText`, or `exeText` as a whole, equals `exeName` up to ASCII letter case.
// An empty name names no executable and matches nothing.
bool processNameMatches(std::string_view exeText, std::string_view exeName, const LeadBytes& lead);

}  // namespace core
