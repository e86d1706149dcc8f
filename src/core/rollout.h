#pragma once
#include "core/release_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A staged rollout: a release may go to a share of the machines first. Each updater draws
// a machine number once and keeps it; the number and the release's lists decide, the same
// way every time, whether this machine is among the share. Widening a rollout ("refresh")
// raises the release number but keeps the lists, so every machine already among the share
// stays among it; a release with other lists draws the share anew, so the same machines are
// not always the first.
namespace core {

using MachineNumber = std::uint64_t;

// A fresh number from the system's random source.
MachineNumber randomMachineNumber();

// The number as kept in its file: decimal digits, nothing around them.
std::string machineNumberText(MachineNumber number);
std::optional<MachineNumber> parseMachineNumber(std::string_view text);

// True when this machine takes the release at its rollout's percentage: a hash of the
// machine number and the lists' SHA-256 as the manifest names them, spread over 0..99, falls
// below it. 100 (or no rollout) takes every machine.
bool rolloutTakes(MachineNumber machine, const ReleaseManifest& manifest);

}  // namespace core
