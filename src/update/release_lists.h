#pragma once
#include "core/ed25519.h"
#include "core/release_manifest.h"
#include "update/system_services.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The signed lists of a run, with a public key configured: the release manifest first,
// then each list with its signature, all fetched beside the program into the download
// folder and checked there; the lists in the program folder are replaced only when every
// check passed, all together.
//
// The manifest binds the lists to one release: its signature (over its own context, so no
// list signature can pass for it), a release number no lower than the highest this folder
// has installed and not refused after a failed health check, an expiry not passed, and the
// SHA-256 of each list.

// The file beside the configuration that holds the highest release this folder installed.
inline constexpr const char* kInstalledReleaseFile = "InstalledRelease.txt";

// The lines for a list file that could not be fetched: its name, the transfer's reason on a
// line of its own when it gave one, then the server's busy notice.
std::vector<std::wstring> listNotFetched(const std::string& item, const std::string& failure);

// Where the lists come from and go, as the configuration gives them.
struct ListPlaces {
    std::string appPath;             // the program folder, with its trailing "\"
    std::string downloadFolder;      // the download folder, with its trailing "\"
    std::string serverUrl;           // the main server
    std::vector<std::string> names;  // the list names, lower-case, in the configuration's order
};

class ReleaseLists {
public:
    using Log = std::function<void(const std::wstring&)>;
    using Today = std::function<std::chrono::year_month_day()>;

    ReleaseLists(ListPlaces places, UpdaterServices& services, Log log, Today today);

    // Fetches and checks everything, then replaces the lists. Nothing when the lists are in
    // place; otherwise the log lines that end the run as a failure, with nothing fetched
    // after the refusal and no list replaced.
    std::optional<std::vector<std::wstring>> downloadSignedLists(const core::Ed25519PublicKey& key);

    // The lists as their bytes verified in this run, by name.
    const std::map<std::string, std::string>& verified() const { return verified_; }
    // The number of the release whose manifest verified in this run.
    std::optional<core::ReleaseNumber> release() const {
        return manifest_ ? std::optional(manifest_->release) : std::nullopt;
    }

private:
    std::optional<std::vector<std::wstring>> manifestStep(const core::Ed25519PublicKey& key);
    std::optional<std::wstring> signatureRefusal(const core::Ed25519PublicKey& key, const std::string& item,
                                                 std::chrono::year_month_day date, const std::string& fetched);
    std::optional<std::string> replaceLists();
    void restoreList(const std::string& item);
    void recordRelease(core::ReleaseNumber release);

    ListPlaces places_;
    UpdaterServices& services_;
    Log log_;
    Today today_;
    std::optional<core::ReleaseManifest> manifest_;
    std::map<std::string, std::string> verified_;
};

// The release recorded in the program folder: nothing when none was recorded yet, and
// `unreadable` set when the file is there but holds no release number.
struct InstalledRelease {
    std::optional<core::ReleaseNumber> release;
    bool unreadable = false;
};
InstalledRelease readInstalledRelease(const std::string& appPath);
