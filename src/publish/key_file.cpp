#include "publish/key_file.h"

#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

namespace publish {

core::Ed25519KeyPair createKeyFile(const std::filesystem::path& path) {
    const core::Ed25519Seed seed = core::ed25519RandomSeed();
    writeSecretFile(path, core::base64Encode(seed) + "\n");
    return core::ed25519KeyPair(seed);
}

core::Ed25519KeyPair readKeyFile(const std::filesystem::path& path) {
    const core::Base64Read<core::Ed25519Seed> read = core::seedFromKeyFile(readFileBytes(path));
    if (!read.value) throw PublishError(utf8Of(path) + " is not a key file of publish keygen");
    return core::ed25519KeyPair(*read.value);
}

}  // namespace publish
