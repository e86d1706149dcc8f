/*
 * Maintains the numbered chain of signed keys files in a served folder. To publish, writeNextKeys
 * reads the served version, checks that the kept versions and the signing root fit it, keeps it
 * under its numbered name and then puts the next version in place. To see the folder as an updater
 * does, walkServedKeys feeds its files to the core walk, and requireKeysChain turns a refused walk
 * into an error worded by keysWalkFault. The folder is the only state: the version inside keys.txt
 * decides which other names are expected, so listing, copying and numbering start from it.
 */
#include "publish/keys_files.h"

#include "core/base64.h"
#include "publish/file_bytes.h"
#include "publish/publish_error.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"

#include <algorithm>

namespace publish {

namespace fs = std::filesystem;

namespace {

const std::string kKeysName(core::releaseKeysName);

std::string signatureName(const std::string& name) { return name + std::string(signatureSuffix); }

// Throws unless `root` signs the version after the served one, and signed the served one
// itself: the first signature when the served file keeps the root, the second when it
// hands over to this root. A served file the root never signed is not built on, whatever
// version it claims.
void checkSigningRoot(const fs::path& folder, const core::ReleaseKeys& served, const core::Ed25519KeyPair& root) {
    // Once a version names a new root, the old root can no longer sign the next one, even though
    // it signed this version too.
    if (served.newRoot && *served.newRoot != root.publicKey) {
        throw PublishError("keys.txt version " + std::to_string(served.version) +
                           " handed over to another root: sign with the root it names (RootKey=" +
                           core::base64Encode(*served.newRoot) + ")");
    }
    const std::optional<std::vector<core::Ed25519Signature>> signatures =
        core::keysSignaturesFromSigFile(readFileBytes(folder / signatureName(kKeysName)));
    // The position follows the order in which writeNextKeys signs: the old root at 0, the new root
    // at 1. After a plain version signed by A the root is checked at 0; after one where A hands
    // over to B, B is checked at 1.
    const std::size_t signer = served.newRoot ? 1 : 0;
    const std::string text = readFileBytes(folder / kKeysName);
    // The size test has to come before the index: a handover file with a single signature has no
    // element 1 and is refused here.
    if (!signatures || signatures->size() <= signer ||
        !core::verifyReleaseKeys(root.publicKey, (*signatures)[signer], text)) {
        throw PublishError("keys.txt version " + std::to_string(served.version) +
                           " is not signed by this root: give the root key the updaters trust");
    }
}

// Throws unless every version below the served one is kept under its own name: each
// version publish writes keeps the one before it, so a version that follows none of them
// was not written by publish.
void checkKeptVersions(const fs::path& folder, const core::ReleaseKeys& served) {
    // With version 3 served, this looks at the kept versions 1 and 2; with version 1 served there
    // is nothing to check.
    for (core::KeysVersion version = 1; version < served.version; ++version) {
        const fs::path kept = folder / core::servedKeysName(version);
        const std::optional<core::ReleaseKeys> keys =
            fs::is_regular_file(kept) ? core::parseReleaseKeys(readFileBytes(kept)).keys : std::nullopt;
        // The number inside the file must match the one in its name, so a copy of another version
        // under this name does not fill the gap.
        if (!keys || keys->version != version) {
            throw PublishError("keys.txt claims version " + std::to_string(served.version) + ", but " + utf8Of(kept) +
                               " is no keys file of version " + std::to_string(version) +
                               ": the served keys.txt does not follow the versions publish kept");
        }
    }
}

}  // namespace

core::KeysWalk walkServedKeys(const fs::path& folder, const core::KeysTrust& trust) {
    // Text and signature count as one unit: if either is absent, the walk is told that the version
    // is not there, and nothing is read.
    const auto served = [&](const std::string& name) -> std::optional<core::ServedKeys> {
        if (!fs::is_regular_file(folder / name) || !fs::is_regular_file(folder / signatureName(name))) return std::nullopt;
        return core::ServedKeys{.text = readFileBytes(folder / name), .signatures = readFileBytes(folder / signatureName(name))};
    };
    const std::optional<core::ServedKeys> newest = served(kKeysName);
    if (!newest) return {.trust = std::nullopt, .newest = std::nullopt, .refusal = core::KeysWalkRefusal::badFile};
    return core::walkReleaseKeys(trust, *newest, [&](core::KeysVersion version) {
        return served(core::servedKeysName(version));
    });
}

std::string keysWalkFault(const fs::path& folder, const core::KeysWalk& walk) {
    // walkServedKeys reports a missing keys.txt with the same refusal as an unparsable one, so the
    // files are looked for again here to tell the publisher which it was.
    if (!fs::is_regular_file(folder / kKeysName) || !fs::is_regular_file(folder / signatureName(kKeysName))) {
        return kKeysName + " or its " + signatureName(kKeysName) + " is missing";
    }
    // The walk names the version it stopped at; the newest is served as keys.txt.
    const std::optional<core::KeysVersion> newest = core::claimedKeysVersion(readFileBytes(folder / kKeysName));
    // If keys.txt claims version 5 and the walk stopped at 3, the message names the kept file of
    // version 3; stopped at 5, or at 0, it names keys.txt. When no version can be read from
    // keys.txt, `newest` is empty and equals no number, so only 0 selects keys.txt.
    const bool atNewest = walk.at == 0 || walk.at == newest;
    const std::string name = atNewest ? kKeysName : core::servedKeysName(walk.at);
    const std::string fault = name + " (version " + std::to_string(walk.at) + ") ";
    switch (walk.refusal) {
        case core::KeysWalkRefusal::badFile:
            return name + " is no keys file (" + std::string(core::keysReason(walk.fileRefusal)) + ")";
        case core::KeysWalkRefusal::wrongVersion: return fault + "holds another version than its name says";
        case core::KeysWalkRefusal::wentBack: return fault + "is below the trusted version";
        case core::KeysWalkRefusal::missingVersion: return fault + "is missing (or its .sig): an updater cannot walk past it";
        case core::KeysWalkRefusal::badSignatureFile: return fault + "has a .sig that is not one or two signatures";
        case core::KeysWalkRefusal::notSigned: return fault + "is not signed by the root trusted at that version";
        case core::KeysWalkRefusal::rootChangeOneSigned:
            return fault + "names a new root but is not signed by both the old and the new root";
        case core::KeysWalkRefusal::tooFarAhead: return fault + "is too far past the trusted version";
    }
    // Reached for a refusal value that has no case above, so the caller still gets a sentence with
    // the file and version.
    return fault + "is refused";
}

void requireKeysChain(const fs::path& folder, const core::Ed25519PublicKey& root) {
    const core::KeysWalk walk = walkServedKeys(folder, {.version = 0, .root = root});
    // An empty `trust` marks a refused walk; only then is the folder read again to word the
    // reason.
    if (!walk.trust) {
        throw PublishError("the served keys files do not verify with the root key " + core::base64Encode(root) + ": " +
                           keysWalkFault(folder, walk));
    }
}

std::optional<core::ReleaseKeys> servedReleaseKeys(const fs::path& folder) {
    const fs::path path = folder / kKeysName;
    // Absent and damaged are kept apart on purpose: nothing returned lets writeNextKeys start at
    // version 1, while a damaged file throws, so numbering never restarts over an existing chain.
    if (!fs::exists(path)) return std::nullopt;
    const core::KeysParse parse = core::parseReleaseKeys(readFileBytes(path));
    if (!parse.keys) {
        throw PublishError(utf8Of(path) + " is no keys file (" + std::string(core::keysReason(parse.refusal)) + ")");
    }
    return parse.keys;
}

core::KeysVersion writeNextKeys(const fs::path& folder, const core::Ed25519KeyPair& root, const KeysChange& change) {
    if (change.releaseKeys.empty()) throw PublishError("no release key: give at least one --release-key KEY");
    // A vendor's first step: the keys file names the release key before anything is served.
    if (!fs::exists(folder)) fs::create_directories(folder);
    if (!fs::is_directory(folder)) throw PublishError(utf8Of(folder) + " is not a folder");
    // The checks on the served version, and the parse of the new text further down, come before
    // the first file is written, so a refusal leaves the served files as they were.
    const std::optional<core::ReleaseKeys> served = servedReleaseKeys(folder);
    if (served) {
        checkKeptVersions(folder, *served);
        checkSigningRoot(folder, *served, root);
    }
    // Versions rise by exactly one: 3 served gives 4, and an empty folder gives 1.
    // checkKeptVersions relies on there being no gaps.
    core::ReleaseKeys next{.version = served ? served->version + 1 : 1, .releaseKeys = change.releaseKeys,
                           .newRoot = std::nullopt};
    if (change.newRoot) next.newRoot = change.newRoot->publicKey;
    const std::string text = core::releaseKeysText(next);
    // The new text is read back with the same parser that later reads the served file, before it
    // is signed or written, so a list that parser refuses never reaches the folder.
    if (!core::parseReleaseKeys(text).keys) throw PublishError("a release key is given twice");
    // The order matters: checkSigningRoot later finds the old root's signature first and the new
    // root's second.
    std::vector<core::Ed25519Signature> signatures{core::signReleaseKeys(root, text)};
    if (change.newRoot) signatures.push_back(core::signReleaseKeys(*change.newRoot, text));
    if (served) {
        // The version served until now stays, under its own name, for updaters that walk
        // from an earlier one.
        const std::string kept = core::servedKeysName(served->version);
        // This must precede the replacements below, which overwrite keys.txt and its signature.
        // Going from 3 to 4, the current pair becomes the kept pair of version 3. Overwriting lets
        // a run succeed when an earlier one stopped after making these copies.
        fs::copy_file(folder / kKeysName, folder / kept, fs::copy_options::overwrite_existing);
        fs::copy_file(folder / signatureName(kKeysName), folder / signatureName(kept),
                      fs::copy_options::overwrite_existing);
    }
    // The signature goes first: until the text follows, the old text fails it.
    replaceFileBytes(folder / signatureName(kKeysName), core::keysSignatureText(signatures));
    replaceFileBytes(folder / kKeysName, text);
    return next.version;
}

// The names are worked out from the served version, not from a directory listing, so a listed file
// may be absent. With version 2 served, the result is the kept text of version 1, its signature,
// keys.txt and its signature, in that order.
std::vector<std::string> keysFileNames(const fs::path& folder) {
    const std::optional<core::ReleaseKeys> served = servedReleaseKeys(folder);
    if (!served) return {};
    std::vector<std::string> names;
    for (core::KeysVersion version = 1; version <= served->version; ++version) {
        const std::string name = version == served->version ? kKeysName : core::servedKeysName(version);
        names.push_back(name);
        names.push_back(signatureName(name));
    }
    return names;
}

// One extra entry is enough for false: a subfolder, an unrelated file, or a kept version numbered
// at or above the served one. An expected file that is absent goes unnoticed here; carryKeysFiles
// is what reports that.
bool holdsOnlyKeysFiles(const fs::path& folder) {
    const std::vector<std::string> names = keysFileNames(folder);
    if (names.empty()) return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = utf8Of(entry.path().filename());
        if (!entry.is_regular_file() || std::find(names.begin(), names.end(), name) == names.end()) return false;
    }
    return true;
}

// `to` must already exist, since copying a file creates no folder. Each file is checked just
// before its own copy, so when one is missing, those earlier in the list have already been copied.
void carryKeysFiles(const fs::path& from, const fs::path& to) {
    for (const std::string& file : keysFileNames(from)) {
        if (!fs::is_regular_file(from / file)) {
            throw PublishError(utf8Of(from / file) + " is missing: updaters that missed a version cannot walk to the newest");
        }
        fs::copy_file(from / file, to / file, fs::copy_options::overwrite_existing);
    }
}

core::KeysVersion keysVersionFor(const fs::path& folder, const core::Ed25519PublicKey& key) {
    const std::optional<core::ReleaseKeys> served = servedReleaseKeys(folder);
    if (!served) return 0;
    // The chain is checked before the key is looked up, so a broken chain is reported first even
    // if the key is not listed either.
    checkKeptVersions(folder, *served);
    if (!served->lists(key)) {
        throw PublishError("the served keys.txt (version " + std::to_string(served->version) +
                           ") does not list this release key (" + core::base64Encode(key) +
                           "): sign with a listed key, or publish keys naming it first");
    }
    return served->version;
}

}  // namespace publish
