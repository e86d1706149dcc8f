#pragma once
#include "core/ed25519.h"
#include "core/release_manifest.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <iosfwd>
#include <string>
#include <vector>

namespace publish {

struct ReleaseOptions {
    std::filesystem::path releaseDir;
    std::filesystem::path outDir;
    std::filesystem::path keyFile;
    std::vector<std::string> mirrors;
    // Without it, one more than the release served in OUT_DIR, or 1 for the first.
    std::optional<core::ReleaseNumber> release;
    std::optional<std::chrono::year_month_day> expires;
    // The share of updaters, in percent, that take the release; all without it.
    std::optional<unsigned> rollout;
    // Prints what the release would change and writes nothing.
    bool dryRun = false;
    // Publishes an expiry already past (to try the updaters' refusal), which is refused
    // without it.
    bool force = false;
    // The root the updaters trust (RootKey): the served keys files must walk from it, or
    // nothing is published.
    std::optional<core::Ed25519PublicKey> rootKey;
    // What is kept of earlier releases to make patches from; defaultHistoryFolder(OUT_DIR)
    // without it.
    std::optional<std::filesystem::path> historyDir;
};

// Writes the served folder of a release: every file flat under its lower-case name, the
// signed update list, the signed mirror list, the smaller downloads in "delta" with their
// signed patch list (see delta_files.h) and the signed release manifest over the lists.
// The history folder then records the release. The folder is made beside OUT_DIR and
// takes its place only when complete, so OUT_DIR is never half-written. Throws
// PublishError with every reason the release cannot be published: among them a link or
// junction inside the release folder, and the key file itself under whatever name, a key
// the served keys file does not list, an existing output folder that holds a link or a
// file that reads as a key, and a history folder publish did not make. The keys files of the folder it replaces are
// carried into the new one. Prints the files added, changed and removed against the
// served release.
void publishRelease(const ReleaseOptions& options, std::ostream& out, std::ostream& warnings);

}  // namespace publish
