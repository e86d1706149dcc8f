#pragma once
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>

namespace publish {

// Signs a served folder's manifest again with the release number one higher and the given
// expiry (none without it), so that a release about to expire stays installable. The
// files and lists are not touched; the folder must verify with this key first (its expiry
// aside), so that nothing changed on the server since is signed anew. Throws PublishError.
void refreshServedFolder(const std::filesystem::path& folder, const std::filesystem::path& keyFile,
                         std::optional<std::chrono::year_month_day> expires, std::ostream& out,
                         std::ostream& warnings);

}  // namespace publish
