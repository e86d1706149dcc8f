#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace core {

// Who a folder is, whatever path reached it: the serial number of its volume and its file
// ID there. File systems with 64-bit IDs fill the low eight bytes and leave the rest zero,
// as the system itself does, so both forms of the same folder compare equal.
struct FolderIdentity {
    std::uint64_t volumeSerial = 0;
    std::array<std::uint8_t, 16> fileId{};

    // Network shares, shared folders of virtual machines and some other file systems give
    // every folder the ID 0: such an ID says nothing about which folder it is.
    bool known() const;

    friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

// The identity from a volume serial and a 64-bit file index (high and low halves).
FolderIdentity identityFromIndex(std::uint64_t volumeSerial, std::uint32_t indexHigh, std::uint32_t indexLow);

// Which folders a walk enters, so that links can neither make it endless nor walk a
// folder twice. Only a link (a folder the system marks as a reparse point: junction,
// symbolic link, mount point) can lead back to a folder met before, so no folder is
// identified until the walk meets its first link; from then on every folder is, those
// entered before included. An identified folder is entered
// - when its identity is known: the first time it is met;
// - when it is unknown: unless it was reached through a link, since nothing would tell the
//   walk that the link leads back to where it has already been.
class FolderVisits {
public:
    // Reads a folder's identity; one that cannot be read is unknown.
    using Identify = std::function<FolderIdentity(const std::string& folder)>;

    explicit FolderVisits(Identify identify);

    // Folders are offered in walk order; the walk enters those this answers true for.
    bool enter(const std::string& folder, bool reachedThroughLink);

private:
    void startIdentifying();

    Identify identify_;
    bool identifying_ = false;
    std::vector<std::string> enteredUnidentified_;
    std::set<FolderIdentity> entered_;
};

}  // namespace core
