#pragma once
#include "core/ed25519.h"

#include <filesystem>
#include <optional>
#include <string>

// The publisher's key file: one line, the base64 of the 32-byte Ed25519 seed, followed by
// a line break. Whoever holds it can sign lists every updater of the deployment trusts.
namespace publish {

// Makes a new key and writes it to a file that must not exist yet (owner-only natively).
core::Ed25519KeyPair createKeyFile(const std::filesystem::path& path);

// Throws PublishError when the file cannot be read or is not a key file, and, as ssh does,
// when other users of the machine can reach it, naming the command that makes it the
// owner's alone.
core::Ed25519KeyPair readKeyFile(const std::filesystem::path& path);

// Whether publish would read the file as a key file (of any key). Throws PublishError when
// the file cannot be read.
bool readsAsKeyFile(const std::filesystem::path& file);

// Why a release file must not be published: it is a key file itself (one `publish` would
// read as a key, of this key or another), or it holds the text of this key's secret seed
// anywhere in its bytes (a backup, a configuration with the key pasted in). Nothing for
// any other file. Throws PublishError when the file cannot be read.
std::optional<std::string> keyCopyRefusal(const std::filesystem::path& file, const core::Ed25519KeyPair& key);

}  // namespace publish
