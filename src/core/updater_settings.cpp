/*
 * Reads the updater's settings out of parsed INI text into a fresh UpdaterSettings, leaving `held`
 * untouched so that the caller decides when to replace it.
 */
#include "core/updater_settings.h"

namespace core {

UpdaterSettings readUpdaterSettings(const ProfileText& ini, const UpdaterSettings& held, const LowerAnsi& lower) {
    const auto read = [&](std::string_view key, const std::string& current, std::string_view fallback = {}) {
        // The default is lower-cased together with what the file holds, so held text and built-in
        // names come out in the same form: with "UpdateFileList" absent and nothing held, the
        // result is "updatelist.txt".
        return lower(ini.readString(settingsSection, key, current.empty() ? fallback : current));
    };
    UpdaterSettings settings;
    settings.serverUrl = read("ServerUrl", held.serverUrl);
    settings.processName = read("ProcessName", held.processName);
    settings.updatedRunProcessName = read("UpdatedRunProcessName", held.updatedRunProcessName);
    settings.updateVisible = read("UpdateVisible", held.updateVisible);
    settings.goUrl = read("GoUrl", held.goUrl);
    settings.serverUrlFileName = read("ServerUrlFileName", held.serverUrlFileName, defaultServerListName);
    settings.zipFileName = read("ZipFileName", held.zipFileName);
    settings.updateFileList = read("UpdateFileList", held.updateFileList, defaultUpdateListName);
    settings.publicKey = ini.readString(settingsSection, "PublicKey", held.publicKey);
    settings.rootKey = ini.readString(settingsSection, "RootKey", held.rootKey);
    // These last three are asked for with an empty default, so `held` plays no part in them.
    settings.healthCheckSeconds = ini.readString(settingsSection, "HealthCheckSeconds", "");
    settings.productName = ini.readString(settingsSection, "ProductName", "");
    settings.supportUrl = ini.readString(settingsSection, "SupportUrl", "");
    return settings;
}

}  // namespace core
