#pragma once
#include <filesystem>
#include <iosfwd>
#include <string_view>

namespace publish {

// Checks a served folder as the updater will meet it: both lists carry a good signature of
// this public key (base64, as "PublicKey=" of the configuration holds it), every line of
// the update list is one the updater takes, with a SHA-256, and every listed file lies
// under its lower-case name with the listed size and SHA-256. Prints each fault and
// returns whether there was none. Throws PublishError for a public key that is no key.
bool verifyServedFolder(const std::filesystem::path& folder, std::string_view publicKey, std::ostream& out);

}  // namespace publish
