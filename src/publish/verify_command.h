#pragma once
#include "core/ed25519.h"
#include "core/release_manifest.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <variant>

namespace publish {

// What an updater with "RootKey" trusts: the root, and the keys version it verified last (0
// for a new updater, which walks from version 1).
struct RootTrust {
    core::Ed25519PublicKey root{};
    core::KeysVersion trustedVersion = 0;
};

// The key an updater is configured with: "PublicKey" or "RootKey".
using VerifyTrust = std::variant<core::Ed25519PublicKey, RootTrust>;

// Checks a served folder as the updater will meet it. With a root: the keys files walk from
// the trusted version up to keys.txt, each signed as the updater's walk requires, and a
// release key the newest lists signs the manifest, which names no keys version above it.
// With a public key, that key signs the manifest. Then: the manifest has not expired and
// names the SHA-256 of every list; each list carries a good signature of the manifest's
// signer; every line of the update list is one the updater takes, with a SHA-256, and every
// listed file lies under its lower-case name with the listed size and SHA-256; and when the
// manifest names a patch list, every patch and compressed file it lists lies under its
// served name with the listed size and SHA-256. Prints each fault and what passed, then
// the verdict, and returns whether there was no fault.
bool verifyServedFolder(const std::filesystem::path& folder, const VerifyTrust& trust, std::ostream& out);

// The same checks, without the verdict; the expiry is checked against `today` when given.
// Throws PublishError when the folder is no folder.
bool checkServedFolder(const std::filesystem::path& folder, const core::Ed25519PublicKey& key,
                       std::optional<std::chrono::year_month_day> today, std::ostream& out);
bool checkServedFolder(const std::filesystem::path& folder, const RootTrust& trust,
                       std::optional<std::chrono::year_month_day> today, std::ostream& out);

}  // namespace publish
