#pragma once
#include "core/profile_text.h"

#include <functional>
#include <string>
#include <string_view>

// The updater's settings in "UpdateConFig.ini", section [SoftSetInfo], read as the updater
// reads them: every value but the two keys and the vendor's two lower-cased, those taken as written
// (base64 is case-sensitive, a name keeps its case and a page's path may need it), "HealthCheckSeconds" as written for its own check.
namespace core {

inline constexpr std::string_view settingsSection = "SoftSetInfo";
// The list names a configuration without them fetches: the ones publish serves, so that a
// configuration trimmed to the server and the key still fetches both lists.
inline constexpr std::string_view defaultServerListName = "ServerUrl.txt";
inline constexpr std::string_view defaultUpdateListName = "UpdateList.txt";

struct UpdaterSettings {
    std::string serverUrl;
    std::string processName;
    std::string updatedRunProcessName;  // a switch: only "true" is on
    std::string updateVisible;          // "true" is a silent run
    std::string goUrl;
    std::string serverUrlFileName;
    std::string zipFileName;
    std::string updateFileList;
    std::string publicKey;
    std::string rootKey;
    std::string healthCheckSeconds;
    std::string productName;  // the vendor's, for the caption, as written
    std::string supportUrl;   // the vendor's support page, for the footer, as written

    bool operator==(const UpdaterSettings&) const = default;
};

// The system's lower-casing of ANSI text.
using LowerAnsi = std::function<std::string(std::string)>;

// The settings of the file. A setting the file leaves out keeps its value in `held` (what
// an earlier read gave), and a list name held empty takes its default. A name written
// empty stays empty: such a list is read from the program folder, not fetched.
UpdaterSettings readUpdaterSettings(const ProfileText& ini, const UpdaterSettings& held, const LowerAnsi& lower);

}  // namespace core
