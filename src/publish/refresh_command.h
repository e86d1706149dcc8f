#pragma once
#include "core/ed25519.h"
#include "publish/release_expiry.h"

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace publish {

struct RefreshOptions {
    ExpiryRequest expiry;  // without a date or --no-expiry, the span the release had
    // The share of updaters, in percent, that take the release; without it, the share the
    // served release had.
    std::optional<unsigned> rollout;
    // Signs an expiry already past, which is refused without it.
    bool force = false;
    // The root the updaters trust (RootKey): the served keys files must walk from it, or
    // nothing is signed.
    std::optional<core::Ed25519PublicKey> rootKey;
};

// Signs a served folder's manifest again with the release number one higher, so that a
// release about to expire stays installable, or its rollout reaches more (or fewer)
// machines. The files and lists are not touched; the folder must verify with this key
// first (its expiry aside), so that nothing changed on the server since is signed anew,
// and the served keys file must list it (and walk from the root, when one is given). Throws
// PublishError.
void refreshServedFolder(const std::filesystem::path& folder, const std::filesystem::path& keyFile,
                         const RefreshOptions& options, std::ostream& out, std::ostream& warnings);

}  // namespace publish
