/*
 * Identifies folders by volume and file ID, and uses that to decide which folders a walk may
 * enter. Until the first link, paths are merely collected; then they are identified in one go and
 * the set of identities decides.
 */
#include "core/folder_identity.h"

#include <algorithm>
#include <utility>

namespace core {

bool FolderIdentity::known() const {
    return std::any_of(fileId.begin(), fileId.end(), [](std::uint8_t byte) { return byte != 0; });
}

FolderIdentity identityFromIndex(std::uint64_t volumeSerial, std::uint32_t indexHigh, std::uint32_t indexLow) {
    FolderIdentity identity;
    identity.volumeSerial = volumeSerial;
    const std::uint64_t index = (std::uint64_t{indexHigh} << 32) | indexLow;
    // Lowest byte first: index 0x0102 gives fileId[0] = 2 and fileId[1] = 1.
    for (size_t i = 0; i < 8; ++i) identity.fileId[i] = static_cast<std::uint8_t>(index >> (8 * i));
    return identity;
}

FolderVisits::FolderVisits(Identify identify) : identify_(std::move(identify)) {}

bool FolderVisits::enter(const std::string& folder, bool reachedThroughLink) {
    if (!identifying_ && !reachedThroughLink) {
        enteredUnidentified_.push_back(folder);
        return true;
    }
    // Must come before the lookup below, so that a link back to a folder entered earlier finds it
    // in the set.
    if (!identifying_) startIdentifying();
    const FolderIdentity identity = identify_(folder);
    if (!identity.known()) return !reachedThroughLink;
    // The insertion fails for an identity already in the set, which refuses a second path to the
    // same folder.
    return entered_.insert(identity).second;
}

void FolderVisits::startIdentifying() {
    identifying_ = true;
    for (const std::string& folder : enteredUnidentified_) {
        const FolderIdentity identity = identify_(folder);
        if (identity.known()) entered_.insert(identity);
    }
    enteredUnidentified_ = {};
}

}  // namespace core
