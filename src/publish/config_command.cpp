/*
 * Builds the text of a client's configuration from the options and from what the served folder
 * holds. clientConfiguration takes the key it was given or finds one in the served files, has the
 * folder checked with that key, and only then adds the key's line. The text is returned whole and
 * nothing is written to disk, so a refusal, thrown as PublishError, lets no partial configuration
 * out.
 */
#include "publish/config_command.h"

#include "core/base64.h"
#include "core/health_check.h"
#include "core/release_keys.h"
#include "core/updater_settings.h"
#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/key_file.h"
#include "publish/keys_files.h"
#include "publish/mirror_list.h"
#include "publish/publish_error.h"
#include "publish/release_list.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"
#include "publish/verify_command.h"

#include <sstream>

namespace publish {

namespace fs = std::filesystem;

namespace {

// A key given as the base64 of a public key, or as a key file.
core::Ed25519PublicKey givenKey(const std::string& given) {
    // Base64 is tried first, so a text that decodes to a key is never looked up as a file of that
    // name.
    if (const std::optional<core::Ed25519PublicKey> key = core::publicKeyFromBase64(given).value) return *key;
    if (!fs::is_regular_file(pathOfUtf8(given))) {
        throw PublishError(given + " is neither the base64 of a public key nor a key file");
    }
    return readKeyFile(pathOfUtf8(given)).publicKey;
}

// The root the newest served keys file trusts: the last one handed over to, walking down
// from keys.txt. The first root is named nowhere in the folder.
core::Ed25519PublicKey servedRoot(const fs::path& served) {
    const std::optional<core::ReleaseKeys> newest = servedReleaseKeys(served);
    if (!newest) throw PublishError(utf8Of(served) + " serves no keys.txt: publish keys first, or configure --public-key");
    // The newest version is read from keys.txt, the lower ones from files named by their version.
    // If keys.txt is version 3 without a new root and version 2 names one, version 2's root is
    // returned. Walking down lets the latest handover win over earlier ones.
    for (core::KeysVersion version = newest->version; version >= 1; --version) {
        const fs::path file = served / (version == newest->version ? std::string(core::releaseKeysName)
                                                                   : core::servedKeysName(version));
        // A gap ends the walk: no handover older than the missing file is considered, and the
        // error below asks for the key.
        if (!fs::is_regular_file(file)) break;
        const std::optional<core::ReleaseKeys> keys = core::parseReleaseKeys(readFileBytes(file)).keys;
        // A file that does not parse is passed over like one without a handover. The root returned
        // is still put to the test by requireVerified.
        if (keys && keys->newRoot) return *keys->newRoot;
    }
    throw PublishError("the served keys files hand over to no root, so they do not name the one that signs them: give "
                       "--root-key ROOTKEYFILE (or the RootKey= line publish keygen --root printed)");
}

// The release key of keys.txt that signs the served manifest.
core::Ed25519PublicKey servedSigner(const fs::path& served) {
    const std::optional<core::ReleaseKeys> keys = servedReleaseKeys(served);
    if (!keys) {
        throw PublishError(utf8Of(served) + " serves no keys.txt to name its release key: give --public-key KEY "
                           "(the PublicKey= line of publish keygen, or publish pubkey KEYFILE)");
    }
    const std::string manifestName(core::releaseManifestName);
    const core::Base64Read<core::Ed25519Signature> signature =
        core::signatureFromSigFile(readFileBytes(served / (manifestName + std::string(signatureSuffix))));
    // An unreadable signature and one that fits no listed key end in the same error below.
    if (signature.value) {
        const std::optional<core::Ed25519PublicKey> signer =
            core::manifestSigner(*keys, *signature.value, readFileBytes(served / manifestName));
        if (signer) return *signer;
    }
    throw PublishError(utf8Of(served) + ": no release key keys.txt lists signs release.txt");
}

// The served folder as an updater with this key would check it; its faults otherwise.
void requireVerified(const fs::path& served, const VerifyTrust& trust) {
    std::ostringstream report;
    // The generic lambda passes on whichever kind of key the variant holds. The report is caught
    // in a string because the command's output carries the configuration itself.
    const bool passed = std::visit([&](const auto& key) { return checkServedFolder(served, key, localToday(), report); },
                                   trust);
    if (passed) return;
    std::string faults;
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);) {
        // Only the failures are kept, without the six characters of "FAIL: ", each indented on a
        // line of its own in the message.
        if (line.starts_with("FAIL: ")) faults += "\n  " + line.substr(6);
    }
    throw PublishError(utf8Of(served) + " does not verify as an updater with this configuration checks it:" + faults);
}

// The second parameter is the option's name, used only to say in the error which value could not
// be converted.
std::string codePage936(const std::string& utf8, const char* what) {
    const std::optional<std::string> text = toCodePage936(utf8);
    if (!text) throw PublishError(std::string(what) + " has a character code page 936 lacks: " + utf8);
    return *text;
}

// The server URL as ServerUrl holds it. The updater lower-cases the value, so a URL with
// capitals would be asked for in lower case.
std::string serverUrlSetting(const std::string& url) {
    if (std::optional<std::string> refusal = mirrorRefusal(url)) throw PublishError("--server-url: " + *refusal);
    const std::string ansi = codePage936(url, "--server-url");
    // A URL without capitals equals its lowered form and passes; a path "/Files" becomes "/files",
    // differs and is refused.
    if (lowerCodePage936(ansi) != ansi) {
        throw PublishError("--server-url " + url +
                           ": the updater lower-cases ServerUrl, so serve the folder under a lower-case address");
    }
    return ansi;
}

}  // namespace

std::string clientConfiguration(const fs::path& served, const ConfigOptions& options) {
    if (!fs::is_directory(served)) throw PublishError(utf8Of(served) + " is not a folder");
    std::string text = "[" + std::string(core::settingsSection) + "]\r\n";
    // Adds the value as it stands, so text from the command line, which is UTF-8, has to be
    // converted before it is passed in.
    const auto line = [&](std::string_view name, const std::string& value) {
        text += std::string(name) + "=" + value + "\r\n";
    };
    line("ServerUrl", serverUrlSetting(options.serverUrl));
    line("ServerUrlFileName", std::string(serverUrlName));
    line("UpdateFileList", std::string(updateListName));
    if (options.key.root) {
        const core::Ed25519PublicKey root = options.key.given ? givenKey(*options.key.given) : servedRoot(served);
        // A key found in the folder is checked like a given one, since being named there does not
        // show that the whole folder passes. Version 0 is what verify uses without
        // --trusted-version.
        requireVerified(served, RootTrust{.root = root, .trustedVersion = 0});
        line("RootKey", core::base64Encode(root));
    } else {
        const core::Ed25519PublicKey key = options.key.given ? givenKey(*options.key.given) : servedSigner(served);
        requireVerified(served, key);
        line("PublicKey", core::base64Encode(key));
    }
    if (options.processName) line("ProcessName", codePage936(*options.processName, "--process-name"));
    // That this setting and the next need a process name is checked by the config command, not
    // here; another caller has to see to it.
    if (options.restartMainProgram) line("UpdatedRunProcessName", "true");
    // Tests presence, not the value, so a requested 0 is written as HealthCheckSeconds=0 rather
    // than left out.
    if (options.healthCheckSeconds) line("HealthCheckSeconds", std::to_string(*options.healthCheckSeconds));
    if (options.silent) line("UpdateVisible", "true");
    if (options.zipFileName) line("ZipFileName", codePage936(*options.zipFileName, "--zip-file-name"));
    return text;
}

}  // namespace publish
