#include "core/rollout.h"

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
    // Twenty digits hold every 64-bit number; one spelling each, so no leading zero.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    MachineNumber number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const MachineNumber digit = static_cast<MachineNumber>(c - '0');
        if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

bool rolloutTakes(MachineNumber machine, const ReleaseManifest& manifest) {
    const std::optional<unsigned>& percent = manifest.rollout;
    if (!percent || *percent >= 100) return true;
    std::string drawn = "rollout-v2\n" + std::to_string(machine) + "\n";
    for (const auto& [name, listDigest] : manifest.listDigests) drawn += name + "=" + sha256Hex(listDigest) + "\n";
    const Sha256Digest digest = sha256(drawn);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
    // The bias of 2^64 mod 100 is far below one machine in a billion.
    return value % 100 < *percent;
}

}  // namespace core
