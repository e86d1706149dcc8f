#pragma once
#include "core/ed25519.h"
#include "core/patch_list.h"
#include "core/release_keys.h"
#include "core/release_manifest.h"
#include "core/updater_files.h"
#include "update/records.h"
#include "update/system_services.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The lists of a run, fetched into the download folder and read there; the lists in the
// program folder are replaced only when every list arrived (and passed its checks), all
// together. With a public key configured, the release manifest comes first and each list
// has its signature checked.
//
// The manifest binds the lists to one release: its signature (over its own context, so no
// list signature can pass for it), a release number no lower than the highest this folder
// has installed (recorded in core::installedReleaseFileName) and not refused after a failed
// health check, an expiry not passed, and the SHA-256 of each list.
//
// With a root key configured, the keys files come first (see trusted_keys.h): the manifest
// must then be signed by a release key the newest keys file lists, and every list by the
// same key; releases are ordered by the keys version they were published under, then by
// number. A release whose rollout this machine is not yet among ends the run as one with
// nothing to update.
//
// The patch list comes last, when the manifest names one: it must verify like the other
// lists, but a patch list that cannot be had or is refused only costs the smaller
// downloads; the run goes on with the plain files and the log says why.

// The lines for a list file that could not be fetched: its name, the transfer's reason on a
// line of its own when it gave one, then the server's busy notice.
std::vector<std::wstring> listNotFetched(const std::string& item, const std::string& failure);

// The key the configuration trusts: a release key ("PublicKey"), or a root ("RootKey") that
// names the release keys through the served keys file.
struct ConfiguredKey {
    core::Ed25519PublicKey key{};
    bool root = false;
};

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

    // Fetches everything (and checks it, with a key or a root), then replaces the lists.
    // Nothing when the lists are in place; otherwise the log lines that end the run as a
    // failure, with nothing fetched after the refusal and no list replaced.
    std::optional<std::vector<std::wstring>> download(const std::optional<ConfiguredKey>& configured);

    // The lists as their bytes fetched (and verified, with a key) in this run, by name.
    const std::map<std::string, std::string>& fetched() const { return fetched_; }
    // The verified patch list's lines; none when the release has no patch list, or it
    // was refused.
    const std::vector<core::PatchListRow>& patches() const { return patches_; }
    // Set when the run stopped because this machine's turn for the release has not come:
    // no failure, only nothing to update yet.
    bool heldBack() const { return heldBack_; }
    // The place of the release whose manifest verified in this run.
    std::optional<core::ReleasePlace> release() const {
        return manifest_ ? std::optional(core::placeOf(*manifest_)) : std::nullopt;
    }

private:
    std::optional<std::vector<std::wstring>> keysStep(const core::Ed25519PublicKey& root);
    std::optional<std::vector<std::wstring>> manifestStep(const ConfiguredKey& configured);
    std::optional<std::wstring> signerRefusal(const ConfiguredKey& configured, const core::Ed25519Signature& signature,
                                              const std::string& text);
    std::optional<std::wstring> releaseRefusal(const core::ReleaseManifest& manifest,
                                               std::optional<core::ReleasePlace> recorded, bool rooted);
    std::optional<std::wstring> signatureRefusal(const core::Ed25519PublicKey& key, const std::string& item,
                                                 std::chrono::year_month_day date, const std::string& fetched);
    std::optional<std::string> replaceLists();
    // Nothing when the patch list verified; otherwise why not, for the log.
    std::optional<std::wstring> patchListRefusal();
    void restoreList(const std::string& item);
    bool recordRelease(core::ReleaseNumber release);
    // Writes the record when it differs from the one read; raises the framework's file error.
    void recordKeys(const core::KeysRecord& record);

    ListPlaces places_;
    UpdaterServices& services_;
    Log log_;
    Today today_;
    std::optional<core::ReleaseManifest> manifest_;
    std::map<std::string, std::string> fetched_;
    // With a root: the walk of this run and the record it started from.
    std::optional<core::KeysWalk> keys_;
    core::KeysRecord keysRecord_;
    // The key that signed the manifest, which must sign every list too.
    core::Ed25519PublicKey signer_{};
    bool heldBack_ = false;
    std::vector<core::PatchListRow> patches_;
};

// The number of the release recorded in the program folder (see records.h).
RecordRead<core::ReleaseNumber> readInstalledRelease(const std::string& appPath);
