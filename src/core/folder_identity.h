#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <set>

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
// folder twice. A folder of known identity is entered the first time it is met. A folder
// of unknown identity cannot be recognised when met again, so it is entered unless it was
// reached through a link: a cycle of folders always runs through a link, and the walk
// never follows one it cannot tell apart from where it has already been.
class FolderVisits {
public:
    bool enter(const FolderIdentity& identity, bool reachedThroughLink);

private:
    std::set<FolderIdentity> entered_;
};

}  // namespace core
