#pragma once
#include "core/ed25519.h"
#include "core/sha256.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The release manifest "release.txt": one signed file that ties the lists of a release
// together. It names the release by a number that only grows, may carry a last day of
// validity, and holds the SHA-256 of every served list. A list's own signature says who
// made it; the manifest says which release it belongs to, so an old release cannot be
// served again, nor lists of two releases mixed.
//
//   format=1
//   release=7
//   expires=2027-03-01        (optional)
//   keys=2                    (optional: the version of the keys file it was published under)
//   rollout=10                (optional: the share of machines, in percent, that take it)
//   serverurl.txt=<64 hexadecimal digits>
//   updatelist.txt=<64 hexadecimal digits>
namespace core {

inline constexpr std::string_view releaseManifestName = "release.txt";
// Signed before the file's bytes, so that a list's signature can never pass for the
// manifest's nor the manifest's for a list's.
inline constexpr std::string_view releaseManifestContext = "release-manifest-v1\n";

using ReleaseNumber = std::uint64_t;
// The version of the keys file that names the release keys; 0 for a release published
// before there was one (or without one at all).
using KeysVersion = std::uint64_t;

struct ReleaseManifest {
    ReleaseNumber release = 0;
    std::optional<std::chrono::year_month_day> expires;
    KeysVersion keysVersion = 0;
    // Every machine takes a release without it, as with 100.
    std::optional<unsigned> rollout;
    // By served name, as the updater asks for the list.
    std::map<std::string, Sha256Digest> listDigests;
};

enum class ManifestRefusal {
    badLine,         // a line without "=", or with an empty key
    repeatedKey,     // a key given twice
    missingFormat,   // no "format="
    unknownFormat,   // a format other than 1
    missingRelease,  // no "release="
    badRelease,      // not a whole number from 1 on, in plain decimal digits
    badExpires,      // not a date written YYYY-MM-DD
    badKeysVersion,  // not a whole number from 1 on
    badRollout,      // not a whole percentage from 1 to 100
    badListDigest,   // a list's value that is no SHA-256
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view manifestReason(ManifestRefusal refusal);

struct ManifestParse {
    std::optional<ReleaseManifest> manifest;  // set when the whole file is a manifest
    ManifestRefusal refusal = ManifestRefusal::badLine;
};

// Lines end with CR LF or LF; empty lines are skipped. Nothing is trimmed.
ManifestParse parseReleaseManifest(std::string_view text);

// The file's text for a manifest, CR LF line ends, lists in name order.
std::string releaseManifestText(const ReleaseManifest& manifest);

// A release number written alone, as in the manifest and in the updater's record: decimal
// digits only, no sign, no leading zero, from 1 up.
std::optional<ReleaseNumber> parseReleaseNumber(std::string_view text);
// The largest number so written: eighteen nines.
inline constexpr ReleaseNumber largestReleaseNumber = 999'999'999'999'999'999;
// The updater's record of the highest release its folder installed ("InstalledRelease.txt"
// beside its configuration): the number alone, with at most one line break (CR LF or LF)
// after it; nothing for any other text.
std::optional<ReleaseNumber> parseReleaseRecord(std::string_view text);
std::string releaseRecordText(ReleaseNumber release);
// A rollout written alone: a whole percentage from 1 to 100, spelled as a release number.
std::optional<unsigned> parseRolloutPercent(std::string_view text);
// A date written YYYY-MM-DD that exists in the calendar.
std::optional<std::chrono::year_month_day> parseManifestDate(std::string_view text);
std::string manifestDateText(std::chrono::year_month_day date);

// The signature of a manifest: over the fixed context followed by the file's bytes.
Ed25519Signature signReleaseManifest(const Ed25519KeyPair& key, std::string_view text);
bool verifyReleaseManifest(const Ed25519PublicKey& key, const Ed25519Signature& signature, std::string_view text);

// Where a release stands among all releases: first by the keys version it was published
// under, then by its number. After the release keys were replaced, the publisher's next
// release is thus newer than any number signed with the old keys.
struct ReleasePlace {
    KeysVersion keysVersion = 0;
    ReleaseNumber release = 0;
    auto operator<=>(const ReleasePlace&) const = default;
};
inline ReleasePlace placeOf(const ReleaseManifest& manifest) { return {manifest.keysVersion, manifest.release}; }

// A release lower than the one recorded is a replay; an equal one is the same release
// once more.
bool isDowngrade(const ReleaseManifest& manifest, std::optional<ReleaseNumber> recorded);
bool isDowngrade(const ReleaseManifest& manifest, std::optional<ReleasePlace> recorded);
// Expired once the day after `expires` has begun; the last day itself is still valid.
bool isExpired(const ReleaseManifest& manifest, std::chrono::year_month_day today);

enum class ListRefusal {
    notInManifest,  // the manifest holds no SHA-256 for this name
    differs,        // the list's bytes have another SHA-256
};

std::string_view listRefusalReason(ListRefusal refusal);

// Nothing when the list's bytes are those the manifest names.
std::optional<ListRefusal> listRefusal(const ReleaseManifest& manifest, const std::string& servedName,
                                       std::string_view bytes);

}  // namespace core
