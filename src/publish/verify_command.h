#pragma once
#include "core/ed25519.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <iosfwd>
#include <string_view>

namespace publish {

// Checks a served folder as the updater will meet it: the release manifest carries a good
// signature of this public key (base64, as "PublicKey=" of the configuration holds it), has
// not expired and names the SHA-256 of both lists; both lists carry a good signature; every line of
// the update list is one the updater takes, with a SHA-256, and every listed file lies
// under its lower-case name with the listed size and SHA-256. Prints each fault and
// returns whether there was none. Throws PublishError for a public key that is no key.
bool verifyServedFolder(const std::filesystem::path& folder, std::string_view publicKey, std::ostream& out);

// The same checks with a decoded key; the expiry is checked against `today` when given.
bool checkServedFolder(const std::filesystem::path& folder, const core::Ed25519PublicKey& key,
                       std::optional<std::chrono::year_month_day> today, std::ostream& out);

}  // namespace publish
