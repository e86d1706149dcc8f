#include "publish/refresh_command.h"

#include "publish/folder_tree.h"
#include "publish/host_text.h"
#include "publish/key_file.h"
#include "publish/keys_files.h"
#include "publish/manifest_file.h"
#include "publish/publish_error.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"
#include "publish/verify_command.h"

#include <ostream>

namespace publish {

void refreshServedFolder(const std::filesystem::path& folder, const std::filesystem::path& keyFile,
                         const RefreshOptions& options, std::ostream& out, std::ostream& warnings) {
    const core::Ed25519KeyPair key = readKeyFile(keyFile);
    refuseKeyFilesIn(folder, {keyFile});
    if (options.rootKey) requireKeysChain(folder, *options.rootKey);
    if (!checkServedFolder(folder, key.publicKey, std::nullopt, out)) {
        throw PublishError(utf8Of(folder) + " does not verify with this key: nothing signed");
    }
    core::ReleaseManifest manifest = *servedManifest(folder);
    const core::ReleaseNumber previous = manifest.release;
    manifest.release = previous + 1;
    manifest.expires = refreshedExpiry(options.expiry, manifest, folder, localToday());
    manifest.keysVersion = keysVersionFor(folder, key.publicKey);
    if (options.rollout) manifest.rollout = *options.rollout < 100 ? options.rollout : std::nullopt;
    checkExpiry(manifest, options.force, warnings);
    writeManifest(folder, manifest, key);
    out << "refreshed " << utf8Of(folder) << ": release " << previous << " is now release " << manifest.release
        << "\n";
}

}  // namespace publish
