#pragma once
#include <filesystem>
#include <iosfwd>

namespace publish {

// Prints what a served folder offers, as read (no key is checked): the release number, the
// keys version it was published under and the newest keys file, the expiry and the
// rollout, and the release key keys.txt lists that signs the manifest. Throws PublishError when the folder serves no readable manifest.
void printServedStatus(const std::filesystem::path& folder, std::ostream& out);

}  // namespace publish
