/*
 * Keeps one table of the names the updater uses for itself and tests path parts against it.
 * updaterFileNamed compares with the table, while mayBeShortName goes by form alone, because a
 * short name does not show which long name it stands for.
 */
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

bool hasShortNameSizes(std::string_view base, std::string_view extension) {
    return !base.empty() && base.size() <= 8 && extension.size() <= 3;
}

}  // namespace

std::span<const std::string_view> updaterFileNames() { return kUpdaterFileNames; }

std::optional<std::string_view> updaterFileNamed(std::string_view part) {
    for (std::string_view name : kUpdaterFileNames) {
        // Returns the table's spelling, not the caller's, so the result does not depend on how
        // long part lives.
        if (namesSameFile(part, name)) return name;
    }
    return std::nullopt;
}

bool mayBeShortName(std::string_view part) {
    // Windows drops dots and blanks at the end of a part, so "update~1.ini. " is judged as
    // "update~1.ini".
    const std::size_t last = part.find_last_not_of(". ");
    if (last == std::string_view::npos) return false;
    const std::string_view name = part.substr(0, last + 1);
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // "update~1.ini" passes with a base of 8 and an extension of 3; "a~1.b.c" fails, as its
    // extension "b.c" holds a dot.
    return base.find('~') != std::string_view::npos && extension.find('.') == std::string_view::npos &&
           name.find(' ') == std::string_view::npos && hasShortNameSizes(base, extension);
}

}  // namespace core
