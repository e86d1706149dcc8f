#include "core/updater_files.h"

#include "core/health_check.h"
#include "core/install_journal.h"
#include "core/installed_files.h"
#include "core/release_manifest.h"
#include "core/run_log_text.h"
#include "core/update_urls.h"
#include "core/windows_names.h"

#include <array>

namespace core {

namespace {

// The scripts' names are those of core/hand_over_scripts.h, and "update.new" is the copy
// "Up_Update.bat" moves over "update.exe".
constexpr std::array<std::string_view, 15> kUpdaterFileNames = {
    configurationFileName, installedReleaseFileName, trustedKeysFileName, machineNumberFileName,
    installedFilesName,    refusedReleasesName,      releaseManifestName, "release.txt.sig",
    installJournalName,    downloadFolderName,       runLogName,          "update.new",
    "Up_Update.bat",       "DelTempFile.bat",        "RunMe.bat",
};

}  // namespace

std::span<const std::string_view> updaterFileNames() { return kUpdaterFileNames; }

std::optional<std::string_view> updaterFileNamed(std::string_view part) {
    for (std::string_view name : kUpdaterFileNames) {
        if (namesSameFile(part, name)) return name;
    }
    return std::nullopt;
}

}  // namespace core
