#pragma once
#include "core/ed25519.h"
#include "core/release_manifest.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The keys file "keys.txt": which keys may sign releases, named by a root key that is kept
// offline. Each new version replaces the release keys, so a leaked release key is ended by
// the next version; a version may also name a new root, which then signs with the old one.
//
//   format=1
//   version=2
//   release-keys=<base64 public key>[,<base64 public key>...]
//   new-root=<base64 public key>      (optional)
//
// "keys.txt.sig" holds one base64 signature a line: by the root trusted before this
// version, then, when the file names a new root, by that new root. Every earlier version
// stays served as "keys.N.txt" with its ".sig", so an updater that missed versions walks
// them in order, each checked with the root it trusts at that step.
namespace core {

inline constexpr std::string_view releaseKeysName = "keys.txt";
// Signed before the file's bytes, so that no list or manifest signature can pass for a keys
// file's, nor a keys file's for theirs.
inline constexpr std::string_view releaseKeysContext = "release-keys-v1\n";

struct ReleaseKeys {
    KeysVersion version = 0;
    std::vector<Ed25519PublicKey> releaseKeys;  // at least one, each once, in the file's order
    std::optional<Ed25519PublicKey> newRoot;

    bool lists(const Ed25519PublicKey& key) const;
};

enum class KeysRefusal {
    badLine,            // a line without "=", or with an empty key
    repeatedKey,        // a key given twice
    unknownKey,         // a key the format does not know
    missingFormat,      // no "format="
    unknownFormat,      // a format other than 1
    missingVersion,     // no "version="
    badVersion,         // not a whole number from 1 on
    missingReleaseKeys, // no "release-keys="
    badReleaseKey,      // a release key that is not the base64 of 32 bytes, or one given twice
    badNewRoot,         // a new root that is not the base64 of 32 bytes
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view keysReason(KeysRefusal refusal);

struct KeysParse {
    std::optional<ReleaseKeys> keys;  // set when the whole file is a keys file
    KeysRefusal refusal = KeysRefusal::badLine;
};

// Lines end with CR LF or LF; empty lines are skipped. Nothing is trimmed.
KeysParse parseReleaseKeys(std::string_view text);

// The file's text, CR LF line ends.
std::string releaseKeysText(const ReleaseKeys& keys);

// The name an earlier version stays served under: "keys.3.txt".
std::string servedKeysName(KeysVersion version);
// Whether a served name is one of the keys files' ("keys.txt", "keys.3.txt", either with
// ".sig"), which the flat served folder keeps beside the release's files.
bool isServedKeysName(std::string_view name);

// One signature by one root, over the fixed context followed by the file's bytes.
Ed25519Signature signReleaseKeys(const Ed25519KeyPair& root, std::string_view text);
bool verifyReleaseKeys(const Ed25519PublicKey& root, const Ed25519Signature& signature, std::string_view text);
// The ".sig" text of the signatures, one line each, in the order they were made.
std::string keysSignatureText(const std::vector<Ed25519Signature>& signatures);
// The signatures of a ".sig" text: one or two lines of base64, each ended by CR LF or LF
// (the last may end without one). Nothing when any line is no signature.
std::optional<std::vector<Ed25519Signature>> keysSignaturesFromSigFile(std::string_view text);

// What an updater has come to trust: the newest keys version it verified (0 for none yet)
// and the root that signs the next.
struct KeysTrust {
    KeysVersion version = 0;
    Ed25519PublicKey root{};
};

// One served version: the keys file and its ".sig", as fetched.
struct ServedKeys {
    std::string text;
    std::string signatures;
};

enum class KeysWalkRefusal {
    badFile,             // a file that is no keys file (`fileRefusal` says why)
    wrongVersion,        // a file served under one version that holds another
    wentBack,            // the newest version is lower than the one trusted
    missingVersion,      // a version between the trusted and the newest is not served
    badSignatureFile,    // a ".sig" that is not one or two signatures
    notSigned,           // no signature by the root trusted at that step
    rootChangeOneSigned, // a new root, but not signed by both the old and the new root
    tooFarAhead,         // the newest claims more than maxKeysVersionsAhead versions past the trusted one
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view keysWalkReason(KeysWalkRefusal refusal);

struct KeysWalk {
    std::optional<KeysTrust> trust;     // what is trusted after the walk, when it passed
    std::optional<ReleaseKeys> newest;  // the newest keys file, verified
    KeysWalkRefusal refusal = KeysWalkRefusal::badFile;
    KeysVersion at = 0;  // the version the refusal concerns
    KeysRefusal fileRefusal = KeysRefusal::badLine;
};

// The version the newest file names, read before it is verified, to know which earlier
// versions to fetch; nothing when it is no keys file.
std::optional<KeysVersion> claimedKeysVersion(std::string_view text);

// How far the newest may claim to be past the trusted version. The claim is read before any
// signature is checked, so a served file must not be able to make a walk without end.
inline constexpr KeysVersion maxKeysVersionsAhead = 1000;

// An earlier version, asked for when the walk comes to it; nothing when it cannot be had.
using EarlierKeys = std::function<std::optional<ServedKeys>(KeysVersion)>;

// Verifies every version from the one after the trusted one up to the newest, in order,
// each with the root trusted at its step and as soon as it is had; a version that names a
// new root must be signed by the old and the new root, and from then on only the new one is
// trusted. The newest at the trusted version itself is checked with the trusted root again;
// a newest below it, or too far above it, is refused before any earlier version is asked for.
//
// With nothing trusted yet (version 0) the root is the one configured, which need not be the
// first: the walk begins at the first version that root signs, the one that names it when it
// took over from an older root, and the versions before are passed over unread.
KeysWalk walkReleaseKeys(const KeysTrust& trust, const ServedKeys& newest, const EarlierKeys& earlier);

// The release key whose signature a manifest carries, among those a verified keys file
// lists; nothing when none of them made it. However good its signature, a key the keys file
// does not list signs nothing.
std::optional<Ed25519PublicKey> manifestSigner(const ReleaseKeys& keys, const Ed25519Signature& signature,
                                               std::string_view manifestText);

// Whether a manifest stands under a keys version past the newest one verified: an updater
// that trusts a root refuses it, since no keys file it checked names the key.
bool aheadOfKeys(const ReleaseManifest& manifest, const KeysTrust& trust);

// The updater's record of its trust, beside its release record:
//
//   version=2
//   root=<base64 public key>     (only after a root change)
//   installed=2                  (the keys version of the installed release, when not 0)
struct KeysRecord {
    KeysVersion version = 0;
    std::optional<Ed25519PublicKey> root;
    KeysVersion installed = 0;
};

// Nothing when the text is not such a record (lines as in the keys file, nothing else).
std::optional<KeysRecord> parseKeysRecord(std::string_view text);
std::string keysRecordText(const KeysRecord& record);

}  // namespace core
