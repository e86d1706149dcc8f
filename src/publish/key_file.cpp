#include "publish/key_file.h"

#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <algorithm>

namespace publish {

core::Ed25519KeyPair createKeyFile(const std::filesystem::path& path) {
    const core::Ed25519Seed seed = core::ed25519RandomSeed();
    writeSecretFile(path, core::base64Encode(seed) + "\n");
    return core::ed25519KeyPair(seed);
}

core::Ed25519KeyPair readKeyFile(const std::filesystem::path& path) {
    const core::Base64Read<core::Ed25519Seed> read = core::seedFromKeyFile(readFileBytes(path));
    if (!read.value) throw PublishError(utf8Of(path) + " is not a key file of publish keygen");
    if (std::optional<std::string> exposed = keyFileExposure(path)) throw PublishError(*exposed);
    return core::ed25519KeyPair(*read.value);
}

bool readsAsKeyFile(const std::filesystem::path& file) {
    // The base64 of 32 bytes and a CR LF: no file of more bytes reads as a key.
    constexpr std::uintmax_t longestKeyFile = 44 + 2;
    return std::filesystem::file_size(file) <= longestKeyFile && core::seedFromKeyFile(readFileBytes(file)).value;
}

std::optional<std::string> keyCopyRefusal(const std::filesystem::path& file, const core::Ed25519KeyPair& key) {
    if (readsAsKeyFile(file)) return std::string("a key file");
    // The seed's text without its final "=", so a copy that lost its padding is found too.
    const core::Ed25519Seed seed = [&] {
        core::Ed25519Seed bytes{};
        std::copy_n(key.secretKey.begin(), bytes.size(), bytes.begin());
        return bytes;
    }();
    const std::string text = core::base64Encode(seed);
    if (fileContains(file, std::string_view(text).substr(0, text.find('=')))) {
        return std::string("it holds the text of the signing key");
    }
    return std::nullopt;
}

}  // namespace publish
