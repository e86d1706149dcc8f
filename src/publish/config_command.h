#pragma once
#include "core/ed25519.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace publish {

// The key the clients are configured with.
struct ConfigKey {
    // "RootKey": the updaters follow every replacement of the release key. Without it,
    // "PublicKey", the key that signs the served release.
    bool root = false;
    // The key as given: a key file, or the base64 of a public key. Without it, the key is
    // taken from the served folder: the newest root its keys files hand over to, or the
    // release key of keys.txt that signs the served manifest.
    std::optional<std::string> given;
};

struct ConfigOptions {
    std::string serverUrl;  // the main server's folder, UTF-8
    ConfigKey key;
    std::optional<std::string> processName;  // the main program's file name, UTF-8
    bool restartMainProgram = false;
    std::optional<std::uint32_t> healthCheckSeconds;
    bool silent = false;                     // no window: the tray icon and update.log only
    std::optional<std::string> zipFileName;  // a package of the release started after the install
};

// The "UpdateConFig.ini" the clients of a served folder need: section [SoftSetInfo], CR LF
// line ends, code page 936 text; the server, the list names publish serves, the key, and
// the settings asked for. Settings whose default is right are left out. The served folder
// must verify with the key as such an updater checks it, so that the configuration works
// with what is served today. Throws PublishError.
std::string clientConfiguration(const std::filesystem::path& served, const ConfigOptions& options);

}  // namespace publish
