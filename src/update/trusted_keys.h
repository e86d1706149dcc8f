#pragma once
#include "core/ed25519.h"
#include "core/release_keys.h"
#include "core/rollout.h"
#include "core/updater_files.h"
#include "update/records.h"
#include "update/system_services.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The updater's side of the keys file, with a root key configured ("RootKey"): the keys
// files fetched fresh from the main server, the newest and every version after the one
// recorded, walked in order from the recorded root; and the record of what is trusted,
// kept in the program folder beside the release record.

// The record: the newest keys version verified, the root after a change, and the keys
// version the installed release was published under.
inline const std::string kTrustedKeysFile{core::trustedKeysFileName};
// The machine number of the rollout draw, drawn once.
inline const std::string kMachineNumberFile{core::machineNumberFileName};

// The record in the program folder (see records.h).
RecordRead<core::KeysRecord> readTrustedKeys(const std::string& appPath);

// Where the keys files come from and where they are fetched to.
struct KeysPlaces {
    std::string downloadFolder;  // with its trailing "\"
    std::string serverUrl;
};

struct KeysFetch {
    std::optional<core::KeysWalk> walk;  // set, and passed, when every version verified
    std::vector<std::wstring> refusal;   // the log lines otherwise
};

// Fetches "keys.txt", then walks from `trust` to it, fetching each version between when the
// walk comes to it. Nothing is fetched after a refusal, nor for a newest that claims a
// version too far past the trusted one.
KeysFetch fetchTrustedKeys(const KeysPlaces& places, UpdaterServices& services, const core::KeysTrust& trust,
                           std::chrono::year_month_day date);

// Writes the record anew: beside its place, flushed, and moved over it written through, so
// that it is on disk whole before anything is installed under it.
void recordTrustedKeys(const std::string& appPath, const std::string& downloadFolder, const core::KeysRecord& record);

// The machine number kept in the program folder (see records.h).
RecordRead<core::MachineNumber> readMachineNumber(const std::string& appPath);
// The kept machine number; drawn and kept the first time it is asked. A run asks only once
// it found the kept one readable.
core::MachineNumber machineNumber(const std::string& appPath, const std::string& downloadFolder);

// A small file written beside its place in `besideFolder`, flushed, and moved over it
// written through. False when any step failed; the old file then stays.
bool replaceFileDurably(const std::string& path, const std::string& besideFolder, const std::string& bytes);
