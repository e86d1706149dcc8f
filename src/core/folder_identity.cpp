#include "core/folder_identity.h"

#include <algorithm>

namespace core {

bool FolderIdentity::known() const {
    return std::any_of(fileId.begin(), fileId.end(), [](std::uint8_t byte) { return byte != 0; });
}

FolderIdentity identityFromIndex(std::uint64_t volumeSerial, std::uint32_t indexHigh, std::uint32_t indexLow) {
    FolderIdentity identity;
    identity.volumeSerial = volumeSerial;
    const std::uint64_t index = (std::uint64_t{indexHigh} << 32) | indexLow;
    for (size_t i = 0; i < 8; ++i) identity.fileId[i] = static_cast<std::uint8_t>(index >> (8 * i));
    return identity;
}

bool FolderVisits::enter(const FolderIdentity& identity, bool reachedThroughLink) {
    if (!identity.known()) return !reachedThroughLink;
    return entered_.insert(identity).second;
}

}  // namespace core
