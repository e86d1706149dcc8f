/*
 * Builds and signs a whole release in memory and serves it from the fake main server. publish
 * derives the manifest from the lists, then enters the manifest, the lists and their signatures in
 * the fixture's map of served URLs; run writes the configuration, starts the updater and moves the
 * virtual clock. Lists are signed through ed25519Sign and the manifest through
 * signReleaseManifest, so each kind has its own helper. Tests call publish first, change the map
 * if they need to, and call run after that.
 */
#include "signed_release.h"

#include "core/base64.h"
#include "core/sha256.h"

#include <algorithm>

namespace signed_release {

using testing_support::kMainServer;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

// Fills the whole seed with one byte value, so equal fills give the same pair in every run and
// another number gives another signer.
core::Ed25519KeyPair keyPair(std::uint8_t fill) {
    core::Ed25519Seed seed;
    seed.fill(fill);
    return core::ed25519KeyPair(seed);
}

const core::Ed25519KeyPair kPublisher = keyPair(7);

std::string publicKeyLine(const core::Ed25519KeyPair& key) {
    return "PublicKey=" + core::base64Encode(key.publicKey) + "\r\n";
}

std::string sigFile(const std::string& bytes, const core::Ed25519KeyPair& key) {
    return core::base64Encode(core::ed25519Sign(key, bytes)) + "\r\n";
}

std::string hexOf(const std::string& bytes) { return core::sha256Hex(core::sha256(bytes)); }

std::string pinned(const std::string& name, const std::string& bytes) {
    // For the name a.dat and the bytes data this gives a.dat|4||, then 64 hex digits and the line
    // break; the third field stays empty.
    return name + "|" + std::to_string(bytes.size()) + "||" + hexOf(bytes) + "\r\n";
}

std::string served(const std::string& name) { return std::string(kMainServer) + name; }

bool contains(const Lines& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string manifestOf(const std::string& serverList, const std::string& updateList, core::ReleaseNumber release,
                       const std::string& expires, core::KeysVersion keysVersion, std::optional<unsigned> rollout,
                       const std::optional<std::string>& patchList) {
    core::ReleaseManifest manifest{.release = release,
                                   .expires = core::parseManifestDate(expires),
                                   .keysVersion = keysVersion,
                                   .rollout = rollout,
                                   .listDigests = {}};
    manifest.listDigests["serverurl.txt"] = core::sha256(serverList);
    manifest.listDigests["updatelist.txt"] = core::sha256(updateList);
    // Without a patch list the manifest gets no entry for it, which is not the same as the digest
    // of an empty list.
    if (patchList) manifest.listDigests["patchlist.txt"] = core::sha256(*patchList);
    return core::releaseManifestText(manifest);
}

std::string manifestSigFile(const std::string& text, const core::Ed25519KeyPair& key) {
    return core::base64Encode(core::signReleaseManifest(key, text)) + "\r\n";
}

std::string mirrorList() { return std::string(kMirror) + "\r\n"; }

void serveManifest(UpdaterFixture& updater, const std::string& text, const core::Ed25519KeyPair& key) {
    updater.services.served[served("release.txt")] = text;
    updater.services.served[served("release.txt.sig")] = manifestSigFile(text, key);
}

void publish(UpdaterFixture& updater, const std::string& updateList, core::ReleaseNumber release,
             const Signing& signing, const std::optional<std::string>& patchList) {
    // Kept in one variable because the manifest's digest, the served bytes and the signature must
    // all be over the same text.
    const std::string serverList = mirrorList();
    serveManifest(updater,
                  manifestOf(serverList, updateList, release, "", signing.keysVersion, signing.rollout, patchList),
                  signing.key);
    updater.services.served[served("serverurl.txt")] = serverList;
    updater.services.served[served("serverurl.txt.sig")] = sigFile(serverList, signing.key);
    updater.services.served[served("updatelist.txt")] = updateList;
    updater.services.served[served("updatelist.txt.sig")] = sigFile(updateList, signing.key);
    if (patchList) {
        updater.services.served[served("patchlist.txt")] = *patchList;
        updater.services.served[served("patchlist.txt.sig")] = sigFile(*patchList, signing.key);
    }
    updater.services.hosts["127.0.0.2"] = "127.0.0.2";
    updater.services.echoes["127.0.0.2"] = "1";
}

TForm1& run(UpdaterFixture& updater, const std::string& extraConfig) {
    // extraConfig is appended as it is, so each of its lines needs its own line break; an empty
    // string leaves the updater without a key.
    updater.writeStandardConfig("UpdateVisible=true\r\n" + extraConfig);
    TForm1& form = updater.startAndRunChain();
    virtualClock().advance(3000);
    return form;
}

}  // namespace signed_release
