#include "publish/status_command.h"

#include "publish/keys_files.h"
#include "publish/manifest_file.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <ostream>

namespace publish {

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
}

}  // namespace publish
