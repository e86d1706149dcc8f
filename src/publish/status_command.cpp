#include "publish/status_command.h"

#include "core/base64.h"
#include "publish/file_bytes.h"
#include "publish/keys_files.h"
#include "publish/manifest_file.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <ostream>

namespace publish {

namespace {

// The public key of the served manifest's signature. An Ed25519 signature does not give
// its key back, so it is found among the release keys keys.txt lists; a folder without
// keys.txt names no key (its updaters hold it in their configuration).
std::string signerLine(const std::filesystem::path& folder, const std::optional<core::ReleaseKeys>& keys) {
    if (!keys) return "signed by a key the folder does not name (publish pubkey KEYFILE prints a key file's)";
    const std::string manifest = readFileBytes(folder / core::releaseManifestName);
    const std::string sigName = std::string(core::releaseManifestName) + ".sig";
    const core::Base64Read<core::Ed25519Signature> signature =
        std::filesystem::exists(folder / sigName) ? core::signatureFromSigFile(readFileBytes(folder / sigName))
                                                  : core::Base64Read<core::Ed25519Signature>{};
    if (signature.value) {
        if (const std::optional<core::Ed25519PublicKey> key = core::manifestSigner(*keys, *signature.value, manifest)) {
            return "signed by PublicKey=" + core::base64Encode(*key);
        }
    }
    return "signed by no release key keys.txt lists";
}

}  // namespace

void printServedStatus(const std::filesystem::path& folder, std::ostream& out) {
    const std::optional<core::ReleaseManifest> manifest = servedManifest(folder);
    if (!manifest) throw PublishError(utf8Of(folder) + " serves no release");
    const std::optional<core::ReleaseKeys> keys = servedReleaseKeys(folder);
    out << "release " << manifest->release << "\n";
    out << "keys version " << manifest->keysVersion;
    if (keys) out << " (keys.txt is version " << keys->version << ", " << keys->releaseKeys.size() << " release keys)";
    out << "\n";
    out << "expires " << (manifest->expires ? core::manifestDateText(*manifest->expires) : "never") << "\n";
    out << "rollout " << manifest->rollout.value_or(100) << " %\n";
    out << signerLine(folder, keys) << "\n";
}

}  // namespace publish
