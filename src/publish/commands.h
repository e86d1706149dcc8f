#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace publish {

// Runs one command line of the tool (the arguments after the program name, UTF-8):
//   keygen KEYFILE
//   release RELEASE_DIR OUT_DIR --key KEYFILE --mirror URL... [--release N] [--expires DATE|DAYS]
//   refresh OUT_DIR --key KEYFILE [--expires DATE|DAYS]
//   verify OUT_DIR --public-key KEY
// Reports go to `out`, faults to `err`. Returns the exit status: 0 done, 1 refused or
// failed, 2 a command line that is not one of these.
int runPublish(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace publish
