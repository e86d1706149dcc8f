#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace publish {

// Runs one command line of the tool (the arguments after the program name, UTF-8); the
// commands and their options are those `publish help` prints. Reports go to `out`, faults
// to `err`. Returns the exit status: 0 done, 1 refused or failed, 2 a command line that is
// not one of these.
int runPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Whether the command prints a file's bytes (config prints UpdateConFig.ini, CR LF already),
// which the program must pass on as they are: on Windows, untranslated by the text mode of
// its standard output.
bool printsFileBytes(const std::vector<std::string>& arguments);

}  // namespace publish
