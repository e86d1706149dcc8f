#pragma once
#include "updater_fixture.h"

#include "core/ed25519.h"
#include "core/release_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A signed release on the fake main server, as the publisher would serve it, for the
// updater's tests with a key.
namespace signed_release {

using Lines = std::vector<std::wstring>;
using Texts = std::vector<std::string>;

inline constexpr const char* kMirror = "http://127.0.0.2/files/";

core::Ed25519KeyPair keyPair(std::uint8_t fill);
extern const core::Ed25519KeyPair kPublisher;

std::string publicKeyLine(const core::Ed25519KeyPair& key = kPublisher);
std::string sigFile(const std::string& bytes, const core::Ed25519KeyPair& key = kPublisher);
std::string hexOf(const std::string& bytes);
// An update list line that pins the file to its size and SHA-256.
std::string pinned(const std::string& name, const std::string& bytes);
// The URL of a file on the main server.
std::string served(const std::string& name);
bool contains(const Lines& lines, const std::wstring& line);

// The release manifest over these lists (and the patch list, when given), as the publisher
// writes it.
std::string manifestOf(const std::string& serverList, const std::string& updateList, core::ReleaseNumber release,
                       const std::string& expires = "", core::KeysVersion keysVersion = 0,
                       std::optional<unsigned> rollout = std::nullopt,
                       const std::optional<std::string>& patchList = std::nullopt);
std::string manifestSigFile(const std::string& text, const core::Ed25519KeyPair& key = kPublisher);
std::string mirrorList();
// The signed manifest of a release on the main server.
void serveManifest(testing_support::UpdaterFixture& updater, const std::string& text,
                   const core::Ed25519KeyPair& key = kPublisher);

// How a release is signed and numbered beyond its number.
struct Signing {
    core::Ed25519KeyPair key = kPublisher;
    core::KeysVersion keysVersion = 0;
    std::optional<unsigned> rollout;
};

// The two lists on the main server, each with its signature, the patch list when given,
// their signed manifest, and one mirror that answers.
void publish(testing_support::UpdaterFixture& updater, const std::string& updateList, core::ReleaseNumber release = 1,
             const Signing& signing = {}, const std::optional<std::string>& patchList = std::nullopt);

// A silent run through the mirror choice: the first turn has run.
TForm1& run(testing_support::UpdaterFixture& updater, const std::string& extraConfig = publicKeyLine());

}  // namespace signed_release
