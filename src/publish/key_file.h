#pragma once
#include "core/ed25519.h"

#include <filesystem>

// The publisher's key file: one line, the base64 of the 32-byte Ed25519 seed, followed by
// a line break. Whoever holds it can sign lists every updater of the deployment trusts.
namespace publish {

// Makes a new key and writes it to a file that must not exist yet (owner-only natively).
core::Ed25519KeyPair createKeyFile(const std::filesystem::path& path);

// Throws PublishError when the file cannot be read or is not a key file.
core::Ed25519KeyPair readKeyFile(const std::filesystem::path& path);

}  // namespace publish
