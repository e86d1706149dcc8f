#pragma once
#include "core/ed25519.h"
#include "core/release_manifest.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

// The signed release manifest of a served folder: "release.txt" and "release.txt.sig".
namespace publish {

// The expiry an --expires value gives: a date YYYY-MM-DD, or a number of days after today.
// Throws PublishError for anything else.
std::chrono::year_month_day expiryOfArgument(const std::string& value, std::chrono::year_month_day today);

// The manifest a served folder holds, read without its signature, for numbering the next
// release; nothing when the folder has none. Throws PublishError when "release.txt" is
// there but no manifest, since the next number cannot then be known.
std::optional<core::ReleaseManifest> servedManifest(const std::filesystem::path& folder);

// The manifest of the lists in the folder (the patch list when there is one): their
// SHA-256 under their served names.
core::ReleaseManifest manifestOfLists(const std::filesystem::path& folder, core::ReleaseNumber release,
                                      std::optional<std::chrono::year_month_day> expires);

// Writes "release.txt" and its signature; each takes its place whole.
void writeManifest(const std::filesystem::path& folder, const core::ReleaseManifest& manifest,
                   const core::Ed25519KeyPair& key);

// An expiry already past is refused by every updater, which is only ever wanted to try that
// refusal: it throws PublishError unless forced, and forced it gives a warning on `warnings`.
void checkExpiry(const core::ReleaseManifest& manifest, bool force, std::ostream& warnings);

}  // namespace publish
