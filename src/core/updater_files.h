#pragma once
#include <optional>
#include <span>
#include <string_view>

// The names the updater writes at the top of its own folder. A listed file installed there
// under one of them would be overwritten by the updater, or would overwrite what the
// updater keeps for itself: a list with an entry "UpdateConFig.ini" could point every later
// run at another server, one with "InstalledRelease.txt" lower the release it refuses to
// go below. Both sides keep to this one list: `publish` refuses such a release file, the
// updater such an entry.
namespace core {

// The updater's configuration.
inline constexpr std::string_view configurationFileName = "UpdateConFig.ini";
// The highest release this folder installed, beside the configuration.
inline constexpr std::string_view installedReleaseFileName = "InstalledRelease.txt";
// Under a root key: the keys version and root this folder trusts, and the number the
// staged rollouts draw this machine by.
inline constexpr std::string_view trustedKeysFileName = "TrustedKeys.txt";
inline constexpr std::string_view machineNumberFileName = "MachineNumber.txt";

// Every name of the updater's own, as the updater writes it.
std::span<const std::string_view> updaterFileNames();

// The updater's own name that a part at the top of its folder stands for, as the system
// reads it (any ASCII case, trailing dots and blanks dropped: "updateconfig.ini ." is
// "UpdateConFig.ini"); nothing for any other part.
std::optional<std::string_view> updaterFileNamed(std::string_view part);

// Whether a part at the top of the folder could be a short (8.3) name the system made for
// another file there: a base of at most eight bytes holding "~", and at most one dot with
// an extension of at most three. The system opens the long-named file for it, so such a
// part can stand for any of the updater's own names ("UPDA~XLK.INI" under Wine and
// "UPDATE~1.INI" on Windows for "UpdateConFig.ini"); trailing dots and blanks are dropped
// first, as the system drops them.
bool mayBeShortName(std::string_view part);

}  // namespace core
