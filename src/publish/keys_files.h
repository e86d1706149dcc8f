#pragma once
#include "core/ed25519.h"
#include "core/release_keys.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The keys files of a served folder: "keys.txt" with its ".sig", the newest version, and
// every earlier version beside it as "keys.N.txt" with its ".sig".
namespace publish {

// The newest keys file a served folder holds, read without its signatures (the publisher
// holds no root's public half); nothing when it has none. Throws PublishError when
// "keys.txt" is there but no keys file.
std::optional<core::ReleaseKeys> servedReleaseKeys(const std::filesystem::path& folder);

// Walks the served keys files as an updater that trusts `trust` does (core::walkReleaseKeys):
// "keys.txt" and the earlier versions it needs, each read from the folder when the walk
// comes to it. A missing "keys.txt" is refused as a bad file of version 0.
core::KeysWalk walkServedKeys(const std::filesystem::path& folder, const core::KeysTrust& trust);

// What a refused walk means, in a line for the publisher: the file and the reason.
std::string keysWalkFault(const std::filesystem::path& folder, const core::KeysWalk& walk);

// Throws PublishError unless the served keys files walk from this root, as an updater
// configured with it as RootKey walks them from nothing.
void requireKeysChain(const std::filesystem::path& folder, const core::Ed25519PublicKey& root);

struct KeysChange {
    std::vector<core::Ed25519PublicKey> releaseKeys;
    // Set to hand the root over: the new root signs beside the old one.
    std::optional<core::Ed25519KeyPair> newRoot;
};

// Writes the next version of the keys file into the served folder, signed by `root` (and the
// new root): the served "keys.txt" is first kept as "keys.N.txt" under its own version. The
// root must be the one that signs the next version (the served file's new root, or the
// root that signed it), and its signature on the served file must verify; every earlier
// version must be kept beside it. Returns the new version. Throws PublishError.
core::KeysVersion writeNextKeys(const std::filesystem::path& folder, const core::Ed25519KeyPair& root,
                                const KeysChange& change);

// The names of every keys file a served folder should hold, with their signatures: the
// newest as "keys.txt", each earlier version under its own. None without "keys.txt".
std::vector<std::string> keysFileNames(const std::filesystem::path& folder);

// True when the folder holds "keys.txt" and nothing but its keys files: a folder made by
// "publish keys" before the first release.
bool holdsOnlyKeysFiles(const std::filesystem::path& folder);

// Every keys file of `from`, with its signature, copied into `to`.
void carryKeysFiles(const std::filesystem::path& from, const std::filesystem::path& to);

// The keys version a release signed with this key is published under: 0 when the folder
// serves no keys file. Throws PublishError when the served keys file does not list the key,
// since every updater that trusts a root would refuse that release, and when an earlier
// version is not kept beside it: a served version that follows none publish kept would
// send every updater after files that do not exist.
core::KeysVersion keysVersionFor(const std::filesystem::path& folder, const core::Ed25519PublicKey& key);

}  // namespace publish
