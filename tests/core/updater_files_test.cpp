/*
 * Compares the updater's own list of reserved file names with the constants and scripts that
 * define those names, and checks how a given file name is matched against the list. The comparison
 * runs both ways and then counts, so a missing, an extra and a repeated name each fail separately.
 * Adding a file to the updater therefore means changing both the list and the set here.
 */
#include "core/updater_files.h"

#include "core/hand_over_scripts.h"
#include "core/health_check.h"
#include "core/install_journal.h"
#include "core/installed_files.h"
#include "core/release_manifest.h"
#include "core/run_log_text.h"
#include "core/update_urls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

bool listed(std::string_view name) {
    const std::span<const std::string_view> names = core::updaterFileNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The list is written out by hand; every name the updater takes from elsewhere must be in
// it as that place spells it, and it holds nothing else, so that a name dropped from it or
// one added without its owner fails here.
TEST(UpdaterFiles, HoldEveryNameTheUpdaterWritesAtTheTop) {
    // Held in a variable of its own because the set below stores views, not copies; a temporary
    // string would be gone before the loops read it.
    const std::string manifestSignature = std::string(core::releaseManifestName) + ".sig";
    const std::set<std::string_view> owned = {
        core::upUpdateScript().name,     core::delTempFileScript().name,  core::runMeScript().name,
        core::releaseManifestName,       manifestSignature,               core::installJournalName,
        core::downloadFolderName,        core::configurationFileName,     core::installedReleaseFileName,
        core::trustedKeysFileName,       core::machineNumberFileName,     core::installedFilesName,
        core::refusedReleasesName,       core::runLogName,                "update.new",
    };
    for (std::string_view name : owned) EXPECT_TRUE(listed(name)) << name;
    const std::span<const std::string_view> names = core::updaterFileNames();
    for (std::string_view name : names) EXPECT_TRUE(owned.contains(name)) << name << " has no owner here";
    // The loops above can't see a repeated name, since both copies are found in the set. Putting
    // the list into a set drops repeats, so a smaller size gives them away.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size()) << "a name stands twice";
}

TEST(UpdaterFiles, NameThemAsTheSystemReadsThem) {
    // Letter case and trailing dots and spaces are ignored, and the answer is the list's own
    // spelling: "UPDATECONFIG.INI. ." still names the configuration file. A leading space or a
    // further extension makes it another name, which gives no value.
    const struct {
        const char* part;
        std::optional<std::string_view> named;
    } cases[] = {
        {"updateconfig.ini", core::configurationFileName},
        {"UPDATECONFIG.INI. .", core::configurationFileName},
        {"installedrelease.txt ", core::installedReleaseFileName},
        {"Release.TXT.sig", "release.txt.sig"},
        {"up_update.bat", "Up_Update.bat"},
        {"UPDATE.NEW", "update.new"},
        {"update.exe", std::nullopt},
        {"update.rar", std::nullopt},
        {"release.txt.bak", std::nullopt},
        {" release.txt", std::nullopt},
        {"runme.bat.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(core::updaterFileNamed(c.part), c.named) << c.part;
}

}  // namespace
