/*
 * Makes, writes and reads a machine's number, and decides from it and a manifest's list digests
 * whether that machine takes the release.
 */
#include "core/rollout.h"

#include "core/decimal_text.h"
#include "core/sha256.h"
#include "core/sodium_init.h"

#include <sodium.h>

namespace core {

MachineNumber randomMachineNumber() {
    ensureSodium();
    MachineNumber number = 0;
    randombytes_buf(&number, sizeof number);
    return number;
}

std::string machineNumberText(MachineNumber number) { return std::to_string(number); }

std::optional<MachineNumber> parseMachineNumber(std::string_view text) {
    // Every 64-bit number, one spelling each.
    return parseDecimal(text, UINT64_MAX, LeadingZeros::refused);
}

bool rolloutTakes(MachineNumber machine, const ReleaseManifest& manifest) {
    const std::optional<unsigned>& percent = manifest.rollout;
    if (!percent || *percent >= 100) return true;
    // The release number is left out of this text, so raising it alone moves no machine.
    std::string drawn = "rollout-v2\n" + std::to_string(machine) + "\n";
    for (const auto& [name, listDigest] : manifest.listDigests) drawn += name + "=" + sha256Hex(listDigest) + "\n";
    const Sha256Digest digest = sha256(drawn);
    std::uint64_t value = 0;
    // The first digest byte ends up highest whatever the processor's byte order. At rollout 10,
    // remainder 9 is taken and 10 is not.
    for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
    // The bias of 2^64 mod 100 is far below one machine in a billion.
    return value % 100 < *percent;
}

}  // namespace core
