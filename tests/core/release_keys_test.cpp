/*
 * Checks how keys files are read, written, signed and followed from a trusted version and root to
 * the newest version served. The helpers make real signatures from fixed seeds, and the tests hand
 * the resulting text to the parser or to the walk, which takes the newest version directly and
 * fetches earlier ones through a callback. Most walk tests share one four-version history with two
 * root changes, so a change to that history shifts the expected results in several tables. The
 * last tests cover which release counts as a downgrade and the record of version, root and
 * installed number.
 */
#include "core/release_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ed25519 derives the pair from the seed alone, so each run gets the same keys and distinct seeds
// keep the parties apart.
core::Ed25519KeyPair keyOf(std::uint8_t seed) { return core::ed25519KeyPair(core::Ed25519Seed{seed}); }

// Root keys sign keys files. Release keys are what those files list.
const core::Ed25519KeyPair kRoot1 = keyOf(1);
const core::Ed25519KeyPair kRoot2 = keyOf(2);
const core::Ed25519KeyPair kRoot3 = keyOf(3);
// Release key A also plays the stranger in some walks: a valid key whose signature must not count
// as a root's.
const core::Ed25519KeyPair kReleaseA = keyOf(10);
const core::Ed25519KeyPair kReleaseB = keyOf(11);

// A public key is 32 bytes, so this gives 44 characters with one "=" at the end. The refusal cases
// rely on that length.
std::string b64(const core::Ed25519PublicKey& key) { return core::base64Encode(key); }

// A served version with its signatures by the given roots, in that order.
core::ServedKeys served(core::KeysVersion version, const std::vector<core::Ed25519PublicKey>& releaseKeys,
                        const std::vector<core::Ed25519KeyPair>& signers,
                        std::optional<core::Ed25519PublicKey> newRoot = std::nullopt) {
    // The signed bytes and the served bytes are this one string. Building the text twice could let
    // the two drift apart.
    const std::string text = core::releaseKeysText({.version = version, .releaseKeys = releaseKeys, .newRoot = newRoot});
    std::vector<core::Ed25519Signature> signatures;
    // The order of the signers becomes the order in the signature file, and the walk cares about
    // it: the same two roots the other way round are refused.
    for (const core::Ed25519KeyPair& signer : signers) signatures.push_back(core::signReleaseKeys(signer, text));
    return {.text = text, .signatures = core::keysSignatureText(signatures)};
}

TEST(ReleaseKeys, ReadsEveryKeyAndWritesTheSameText) {
    // The lines stand in the order the writer uses and end in CRLF, because the whole text is
    // compared again after a round trip.
    const std::string text = "format=1\r\nversion=3\r\nrelease-keys=" + b64(kReleaseA.publicKey) + "," +
                             b64(kReleaseB.publicKey) + "\r\nnew-root=" + b64(kRoot2.publicKey) + "\r\n";
    const core::KeysParse parse = core::parseReleaseKeys(text);
    // Stops the test on a refusal, since the lines below dereference the parsed keys.
    ASSERT_TRUE(parse.keys) << core::keysReason(parse.refusal);
    EXPECT_EQ(parse.keys->version, 3u);
    EXPECT_EQ(parse.keys->releaseKeys, (std::vector{kReleaseA.publicKey, kReleaseB.publicKey}));
    EXPECT_EQ(parse.keys->newRoot, kRoot2.publicKey);
    EXPECT_TRUE(parse.keys->lists(kReleaseB.publicKey));
    // Naming a key as the new root does not make it a release key.
    EXPECT_FALSE(parse.keys->lists(kRoot2.publicKey));
    EXPECT_EQ(core::releaseKeysText(*parse.keys), text);
    EXPECT_EQ(core::servedKeysName(12), "keys.12.txt");
}

TEST(ReleaseKeys, ServedKeysNamesAreTheNewestAndEveryVersionWithTheirSignatures) {
    // The accepted shape is "keys", an optional number, ".txt" and at most one ".sig".
    for (const char* name : {"keys.txt", "keys.txt.sig", "keys.1.txt", "keys.12.txt.sig"})
        EXPECT_TRUE(core::isServedKeysName(name)) << name;
    // In turn: an empty number, a number that is no number, a doubled ".sig", text before the
    // name, text after it, and ".txt" left out.
    for (const char* name : {"keys..txt", "keys.x.txt", "keys.txt.sig.sig", "mykeys.txt", "keys.txt.bak", "keys.sig"})
        EXPECT_FALSE(core::isServedKeysName(name)) << name;
}

TEST(ReleaseKeys, RefusesWhatIsNoKeysFile) {
    const std::string a = b64(kReleaseA.publicKey);
    // Two valid lines, so a case built on them can fail only through what it adds.
    const std::string head = "format=1\r\nversion=2\r\n";
    // Each text departs from a valid file in one way, and the exact reason is expected. A key
    // listed twice within one line is badReleaseKey, while a second release-keys line is
    // repeatedKey. Cutting four characters from a 44-character key leaves 40, which is still valid
    // base64 but decodes to 29 bytes instead of 32, so the length check has to catch it. A
    // trailing comma leaves an empty last entry, and a space after the comma is not trimmed.
    const struct {
        std::string text;
        core::KeysRefusal refusal;
    } cases[] = {
        {"", core::KeysRefusal::missingFormat},
        {"version=2\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::missingFormat},
        {"format=2\r\nversion=2\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::unknownFormat},
        {"format=1\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::missingVersion},
        {"format=1\r\nversion=02\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::badVersion},
        {"format=1\r\nversion=0\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::badVersion},
        {head, core::KeysRefusal::missingReleaseKeys},
        {head + "release-keys=\r\n", core::KeysRefusal::badReleaseKey},
        {head + "release-keys=" + a + ",\r\n", core::KeysRefusal::badReleaseKey},
        {head + "release-keys=" + a + ", " + b64(kReleaseB.publicKey) + "\r\n", core::KeysRefusal::badReleaseKey},
        {head + "release-keys=" + a + "," + a + "\r\n", core::KeysRefusal::badReleaseKey},
        {head + "release-keys=" + a.substr(4) + "\r\n", core::KeysRefusal::badReleaseKey},
        {head + "release-keys=" + a + "\r\nnew-root=" + a + "=\r\n", core::KeysRefusal::badNewRoot},
        {head + "release-keys=" + a + "\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::repeatedKey},
        {head + "version=2\r\nrelease-keys=" + a + "\r\n", core::KeysRefusal::repeatedKey},
        {head + "release-keys=" + a + "\r\nroot=" + a + "\r\n", core::KeysRefusal::unknownKey},
        {head + "release-keys=" + a + "\r\nno line\r\n", core::KeysRefusal::badLine},
    };
    for (const auto& c : cases) {
        const core::KeysParse parse = core::parseReleaseKeys(c.text);
        EXPECT_FALSE(parse.keys) << c.text;
        // The reason is compared as well, so a text refused by the wrong check still fails the
        // test.
        EXPECT_EQ(parse.refusal, c.refusal) << c.text;
    }
}

// One root key signs the same bytes in three ways, as a keys file, as a manifest and as a plain
// list. A signature must verify only in the way it was made, or a signed text of one kind could be
// passed off as another.
TEST(ReleaseKeys, SignaturesDoNotCrossWithManifestsOrLists) {
    const core::ServedKeys keys = served(1, {kReleaseA.publicKey}, {kRoot1});
    const core::KeysTrust trust{.version = 0, .root = kRoot1.publicKey};
    // The proper signature is accepted first, so the refusals below can come only from the kind of
    // signature. No version lies between 0 and 1, so the callback for earlier versions can be
    // empty.
    EXPECT_TRUE(core::walkReleaseKeys(trust, keys, {}).trust);
    // The same bytes signed as a list, or as a manifest, by the root itself.
    const core::Ed25519Signature asList = core::ed25519Sign(kRoot1, keys.text);
    const core::Ed25519Signature asManifest = core::signReleaseManifest(kRoot1, keys.text);
    for (const core::Ed25519Signature& signature : {asList, asManifest}) {
        // The signature file is well formed here, which is why the walk answers notSigned and not
        // badSignatureFile.
        const core::KeysWalk walk = core::walkReleaseKeys(trust, {keys.text, core::keysSignatureText({signature})}, {});
        EXPECT_FALSE(walk.trust);
        EXPECT_EQ(walk.refusal, core::KeysWalkRefusal::notSigned);
    }
    // The other direction: a keys signature is good neither for a manifest nor for a list.
    const core::Ed25519Signature asKeys = core::signReleaseKeys(kRoot1, keys.text);
    EXPECT_FALSE(core::verifyReleaseManifest(kRoot1.publicKey, asKeys, keys.text));
    EXPECT_FALSE(core::ed25519Verify(kRoot1.publicKey, asKeys, keys.text));
}

TEST(ReleaseKeys, SignatureFilesHoldOneOrTwoSignatures) {
    // What was signed does not matter, because reading a signature file only decodes it and
    // verifies nothing.
    const std::string one = core::base64Encode(core::signReleaseKeys(kRoot1, "x"));
    // One or two lines are read, with LF or CRLF, and the last line end may be missing. A blank
    // line between signatures, a third signature, a trailing space or a lost first character
    // refuses the whole file instead of dropping the bad part.
    const struct {
        std::string text;
        std::size_t count;  // 0: refused
    } cases[] = {
        {one, 1}, {one + "\r\n", 1}, {one + "\n" + one + "\n", 2}, {one + "\r\n" + one, 2},
        {"", 0},  {"\r\n", 0},       {one + "\r\n\r\n" + one, 0},  {one + "\r\n" + one + "\r\n" + one, 0},
        {one + " \r\n", 0},          {one.substr(1) + "\r\n", 0},
    };
    for (const auto& c : cases) {
        const auto signatures = core::keysSignaturesFromSigFile(c.text);
        // A refusal is an empty optional and is mapped to 0 to match the table.
        EXPECT_EQ(signatures ? signatures->size() : 0u, c.count) << c.text;
    }
}

// A served history: version 1 by root 1 lists A; version 2 names root 2 (signed by both)
// and lists B; version 3 names root 3 (signed by 2 and 3); version 4 by root 3 lists A and B.
std::map<core::KeysVersion, core::ServedKeys> history() {
    // Each version is signed first by the root in force before it. A version that names a new root
    // carries that root's signature second, and the next version is then signed by the new one:
    // version 2 names root 2, so version 3 has root 2 first.
    return {
        {1, served(1, {kReleaseA.publicKey}, {kRoot1})},
        {2, served(2, {kReleaseB.publicKey}, {kRoot1, kRoot2}, kRoot2.publicKey)},
        {3, served(3, {kReleaseB.publicKey}, {kRoot2, kRoot3}, kRoot3.publicKey)},
        {4, served(4, {kReleaseA.publicKey, kReleaseB.publicKey}, {kRoot3})},
    };
}

// The earlier versions as the updater serves them to the walk, one at a time; `asked` keeps
// the order they were asked for in.
core::EarlierKeys servedFrom(const std::map<core::KeysVersion, core::ServedKeys>& earlier,
                             std::vector<core::KeysVersion>* asked = nullptr) {
    // The map is captured by reference, so it must outlive the returned function. A temporary map
    // passed here would leave it dangling. A null `asked` turns recording off.
    return [&earlier, asked](core::KeysVersion version) -> std::optional<core::ServedKeys> {
        // Recorded before the lookup, so a version that turns out not to be there is in the list
        // too.
        if (asked) asked->push_back(version);
        const auto found = earlier.find(version);
        // The walk reports this empty answer as missingVersion at the number it asked for.
        if (found == earlier.end()) return std::nullopt;
        return found->second;
    };
}

TEST(ReleaseKeys, WalksFromTheTrustedVersionToTheNewest) {
    const auto all = history();
    // The trust is the starting point and `newest` picks the version handed to the walk. With
    // trust {2, root 1} and newest 4, version 3 is asked for first, and it is signed by roots 2
    // and 3, so the walk ends with notSigned at 3. With trust {2, root 2} and newest 2, the file
    // counts as signed although root 2's signature is the second one.
    const struct {
        const char* what;
        core::KeysTrust trust;
        core::KeysVersion newest;
        std::optional<core::KeysWalkRefusal> refusal;
        // The version that caused the refusal. In accepted cases it is 0 and is not compared.
        core::KeysVersion at;
        core::Ed25519PublicKey rootAfter;
    } cases[] = {
        {"first version", {0, kRoot1.publicKey}, 1, {}, 0, kRoot1.publicKey},
        {"version higher, one root change", {1, kRoot1.publicKey}, 2, {}, 0, kRoot2.publicKey},
        {"root rotated twice since", {1, kRoot1.publicKey}, 4, {}, 0, kRoot3.publicKey},
        {"from nothing through every root", {0, kRoot1.publicKey}, 4, {}, 0, kRoot3.publicKey},
        {"version equal", {4, kRoot3.publicKey}, 4, {}, 0, kRoot3.publicKey},
        {"equal at the version of a root change", {2, kRoot2.publicKey}, 2, {}, 0, kRoot2.publicKey},
        {"version lower", {3, kRoot3.publicKey}, 2, core::KeysWalkRefusal::wentBack, 2, {}},
        {"the old root no longer signs", {2, kRoot1.publicKey}, 4, core::KeysWalkRefusal::notSigned, 3, {}},
        {"another root from the start", {0, kRoot2.publicKey}, 1, core::KeysWalkRefusal::notSigned, 1, {}},
    };
    for (const auto& c : cases) {
        std::vector<core::KeysVersion> asked;
        const core::KeysWalk walk = core::walkReleaseKeys(c.trust, all.at(c.newest), servedFrom(all, &asked));
        // A refused walk carries no trust, so the checks that dereference it are skipped.
        if (c.refusal) {
            EXPECT_FALSE(walk.trust) << c.what;
            EXPECT_EQ(walk.refusal, *c.refusal) << c.what;
            EXPECT_EQ(walk.at, c.at) << c.what;
            continue;
        }
        ASSERT_TRUE(walk.trust) << c.what << ": " << core::keysWalkReason(walk.refusal) << " at " << walk.at;
        EXPECT_EQ(walk.trust->version, c.newest) << c.what;
        EXPECT_EQ(walk.trust->root, c.rootAfter) << c.what;
        EXPECT_EQ(walk.newest->version, c.newest) << c.what;
        // The newest version was passed in and is not asked for: trust 1 and newest 4 give 2 and
        // 3, while an equal or directly following version gives an empty list.
        std::vector<core::KeysVersion> between;
        for (core::KeysVersion version = c.trust.version + 1; version < c.newest; ++version) between.push_back(version);
        EXPECT_EQ(asked, between) << c.what << ": every version between, once each, in order";
    }
}

TEST(ReleaseKeys, RefusesARootChangeSignedByOneRoot) {
    const core::KeysTrust trust{.version = 1, .root = kRoot1.publicKey};
    // The first signature must be by the trusted root and the second by the root being named. So
    // {root 2, root 1} is notSigned although both have signed, and {root 1, root 1} gets past the
    // first check and fails as rootChangeOneSigned.
    const struct {
        const char* what;
        std::vector<core::Ed25519KeyPair> signers;
        std::optional<core::KeysWalkRefusal> refusal;
    } cases[] = {
        {"old and new root", {kRoot1, kRoot2}, {}},
        {"old root alone", {kRoot1}, core::KeysWalkRefusal::rootChangeOneSigned},
        {"new root alone", {kRoot2}, core::KeysWalkRefusal::notSigned},
        {"new root first", {kRoot2, kRoot1}, core::KeysWalkRefusal::notSigned},
        {"old root twice", {kRoot1, kRoot1}, core::KeysWalkRefusal::rootChangeOneSigned},
        {"old root and a stranger", {kRoot1, kReleaseA}, core::KeysWalkRefusal::rootChangeOneSigned},
    };
    for (const auto& c : cases) {
        // Version 2 directly follows the trusted version 1, so nothing has to be fetched and the
        // callback is empty.
        const core::KeysWalk walk =
            core::walkReleaseKeys(trust, served(2, {kReleaseB.publicKey}, c.signers, kRoot2.publicKey), {});
        EXPECT_EQ(walk.trust.has_value(), !c.refusal) << c.what;
        if (c.refusal) {
            EXPECT_EQ(walk.refusal, *c.refusal) << c.what;
        } else {
            // Trust has moved on to the named root, which must sign the versions that follow.
            EXPECT_EQ(walk.trust->root, kRoot2.publicKey) << c.what;
        }
    }
}

TEST(ReleaseKeys, RefusesAWalkWithAVersionMissingOrMisplaced) {
    auto all = history();
    const core::KeysTrust trust{.version = 1, .root = kRoot1.publicKey};
    // Trust 1 and newest 4 make the walk need both 2 and 3, and each case spoils one of them.
    // Where version 3 is served as 2, root 1 has not signed it, yet the result is wrongVersion:
    // the number is compared before the signature. The broken file likewise gives badFile and not
    // notSigned, though its signatures belong to another text.
    const struct {
        const char* what;
        std::map<core::KeysVersion, core::ServedKeys> earlier;
        core::KeysWalkRefusal refusal;
        core::KeysVersion at;
    } cases[] = {
        {"version 2 not served", {{3, all.at(3)}}, core::KeysWalkRefusal::missingVersion, 2},
        {"version 3 not served", {{2, all.at(2)}}, core::KeysWalkRefusal::missingVersion, 3},
        {"version 3 served as 2", {{2, all.at(3)}, {3, all.at(3)}}, core::KeysWalkRefusal::wrongVersion, 2},
        {"a broken file", {{2, {"format=1\r\n", all.at(2).signatures}}, {3, all.at(3)}},
         core::KeysWalkRefusal::badFile, 2},
        {"a broken signature file", {{2, {all.at(2).text, "?"}}, {3, all.at(3)}},
         core::KeysWalkRefusal::badSignatureFile, 2},
    };
    for (const auto& c : cases) {
        // Version 4 itself is sound, so the refusal has to come from the earlier versions.
        const core::KeysWalk walk = core::walkReleaseKeys(trust, all.at(4), servedFrom(c.earlier));
        EXPECT_FALSE(walk.trust) << c.what;
        EXPECT_EQ(walk.refusal, c.refusal) << c.what;
        EXPECT_EQ(walk.at, c.at) << c.what;
    }
}

// The newest's claim is believed only so far: nothing is asked for past the bound, and each
// version is checked before the next is asked for.
TEST(ReleaseKeys, AClaimTooFarAheadIsRefusedAndEachVersionIsCheckedAsItComes) {
    auto all = history();
    // The bound is 1000 versions past the trusted one. From 1, a claim of 1001 is 1000 ahead and
    // the walk starts; 1002 is refused at once. From 0, the same 1001 is one too many. A claim
    // refused this way reports the claimed number and leaves `asked` empty.
    const struct {
        const char* what;
        core::KeysTrust trust;
        core::KeysVersion claimed;
        core::KeysWalkRefusal refusal;
        core::KeysVersion at;
        std::vector<core::KeysVersion> asked;
    } cases[] = {
        {"the most a walk may take", {1, kRoot1.publicKey}, 1001, core::KeysWalkRefusal::missingVersion, 5, {2, 3, 4, 5}},
        {"one more", {1, kRoot1.publicKey}, 1002, core::KeysWalkRefusal::tooFarAhead, 1002, {}},
        {"a number of eighteen nines", {1, kRoot1.publicKey}, 999999999999999999u, core::KeysWalkRefusal::tooFarAhead,
         999999999999999999u, {}},
        {"from nothing", {0, kRoot1.publicKey}, 1001, core::KeysWalkRefusal::tooFarAhead, 1001, {}},
        {"a bad version stops the walk", {1, kRoot1.publicKey}, 900, core::KeysWalkRefusal::notSigned, 3, {2, 3}},
    };
    // Version 3 signed by a stranger in the last case; 2 to 4 as served in the first.
    for (const auto& c : cases) {
        // There is no version 5, so the walk with the largest allowed claim passes 2, 3 and 4 and
        // ends at 5 with missingVersion.
        std::map<core::KeysVersion, core::ServedKeys> earlier{{2, all.at(2)}, {3, all.at(3)}, {4, all.at(4)}};
        // Root 2 is in force after version 2, but here release key A signs in its place. Root 3's
        // correct second signature does not help, and version 4 is never asked for.
        if (c.claimed == 900) earlier[3] = served(3, {kReleaseB.publicKey}, {kReleaseA, kRoot3}, kRoot3.publicKey);
        std::vector<core::KeysVersion> asked;
        const core::KeysWalk walk = core::walkReleaseKeys(
            c.trust, served(c.claimed, {kReleaseA.publicKey}, {kRoot3}), servedFrom(earlier, &asked));
        EXPECT_FALSE(walk.trust) << c.what;
        EXPECT_EQ(walk.refusal, c.refusal) << c.what;
        EXPECT_EQ(walk.at, c.at) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// A new installation configured with a later root: the walk begins where that root took
// over, and the versions before it, signed by roots it never trusted, are passed over.
TEST(ReleaseKeys, AWalkFromNothingBeginsWhereTheConfiguredRootTookOver) {
    const auto all = history();
    const core::Ed25519KeyPair kStranger = keyOf(40);
    // With root 2 configured, version 1 is passed over, version 2 carries root 2's signature and
    // starts the walk, version 3 hands over to root 3, and version 4 is signed by it. If no
    // version up to the newest bears the configured root, the refusal is reported at version 1.
    const struct {
        const char* what;
        core::Ed25519PublicKey root;
        core::KeysVersion newest;
        std::optional<core::KeysWalkRefusal> refusal;
        core::KeysVersion at;
        core::Ed25519PublicKey rootAfter;
    } cases[] = {
        {"the first root", kRoot1.publicKey, 4, {}, 0, kRoot3.publicKey},
        {"the second root", kRoot2.publicKey, 4, {}, 0, kRoot3.publicKey},
        {"the third root", kRoot3.publicKey, 4, {}, 0, kRoot3.publicKey},
        {"the second root, newest where it took over", kRoot2.publicKey, 2, {}, 0, kRoot2.publicKey},
        {"a root that never signed", kStranger.publicKey, 4, core::KeysWalkRefusal::notSigned, 1, {}},
        {"a later root before it took over", kRoot3.publicKey, 2, core::KeysWalkRefusal::notSigned, 1, {}},
    };
    for (const auto& c : cases) {
        // Passing over needs the trusted version to be 0. In the earlier walk test, trust {2, root
        // 1} is refused at version 3 instead.
        const core::KeysWalk walk = core::walkReleaseKeys({.version = 0, .root = c.root}, all.at(c.newest), servedFrom(all));
        if (c.refusal) {
            EXPECT_FALSE(walk.trust) << c.what;
            EXPECT_EQ(walk.refusal, *c.refusal) << c.what;
            EXPECT_EQ(walk.at, c.at) << c.what;
            continue;
        }
        ASSERT_TRUE(walk.trust) << c.what << ": " << core::keysWalkReason(walk.refusal) << " at " << walk.at;
        EXPECT_EQ(walk.trust->version, c.newest) << c.what;
        EXPECT_EQ(walk.trust->root, c.rootAfter) << c.what;
        EXPECT_EQ(walk.newest->version, c.newest) << c.what;
    }
    // Once the configured root took over, a version it does not sign is refused, not passed over.
    auto forged = all;
    // Root 2 took over at version 2, so version 3 must bear its signature. The stranger signs
    // instead, and root 3's signature alone must not let the walk resume from there.
    forged[3] = served(3, {kReleaseB.publicKey}, {kStranger, kRoot3}, kRoot3.publicKey);
    const core::KeysWalk walk =
        core::walkReleaseKeys({.version = 0, .root = kRoot2.publicKey}, all.at(4), servedFrom(forged));
    EXPECT_FALSE(walk.trust);
    EXPECT_EQ(walk.refusal, core::KeysWalkRefusal::notSigned);
    EXPECT_EQ(walk.at, 3u);
}

// A release key is withdrawn by leaving it out of the next version: version 1 lists A, version 2
// lists only B.
TEST(ReleaseKeys, ARemovedReleaseKeyIsNoLongerListed) {
    const auto all = history();
    const core::KeysWalk walk =
        core::walkReleaseKeys({.version = 1, .root = kRoot1.publicKey}, all.at(2), servedFrom(all));
    ASSERT_TRUE(walk.newest);
    EXPECT_FALSE(walk.newest->lists(kReleaseA.publicKey));
    EXPECT_TRUE(walk.newest->lists(kReleaseB.publicKey));
}

TEST(ReleaseKeys, ReleasesAreOrderedByKeysVersionThenNumber) {
    const auto manifest = [](core::KeysVersion keys, core::ReleaseNumber release) {
        core::ReleaseManifest m;
        m.keysVersion = keys;
        m.release = release;
        return m;
    };
    // The keys version is compared first, and the release number only when the two are equal.
    // Manifest (2, 2) against the recorded (1, 999999999999999998) is no downgrade, because 2 is
    // above 1 and the numbers are not looked at. Keys version 0 is a manifest without a keys line
    // and ranks below every numbered one. An equal pair, or nothing recorded, is no downgrade.
    const struct {
        const char* what;
        core::ReleaseManifest manifest;
        std::optional<core::ReleasePlace> recorded;
        bool downgrade;
    } cases[] = {
        {"a newer keys version with a lower number", manifest(2, 2), core::ReleasePlace{1, 999999999999999998u}, false},
        {"an old keys version with a higher number", manifest(1, 999999999999999998u), core::ReleasePlace{2, 2}, true},
        {"published before any keys file", manifest(0, 9), core::ReleasePlace{1, 1}, true},
        {"the first under a keys file", manifest(1, 1), core::ReleasePlace{0, 9}, false},
        {"same keys, lower number", manifest(2, 4), core::ReleasePlace{2, 5}, true},
        {"same keys, same number", manifest(2, 5), core::ReleasePlace{2, 5}, false},
        {"nothing recorded", manifest(1, 1), std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::isDowngrade(c.manifest, c.recorded), c.downgrade) << c.what;
}

TEST(ReleaseKeys, RecordReadsBackAndRefusesAnythingElse) {
    const core::KeysRecord record{.version = 3, .root = kRoot2.publicKey, .installed = 2};
    const std::optional<core::KeysRecord> back = core::parseKeysRecord(core::keysRecordText(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, 3u);
    EXPECT_EQ(back->root, kRoot2.publicKey);
    EXPECT_EQ(back->installed, 2u);
    // A missing root and an installed number of 0 are left out of the text and not written as
    // empty values.
    EXPECT_EQ(core::keysRecordText({.version = 1, .root = std::nullopt, .installed = 0}), "version=1\r\n");
    // In turn: no text, no version, version 0, a repeated key, an unknown key, a root that is no
    // key, and a number that is none. The std::string wrappers are needed because a braced list in
    // a range-for must have a single element type.
    for (const std::string& text : {std::string(), "root=" + b64(kRoot1.publicKey) + "\r\n", std::string("version=0\r\n"),
                                   std::string("version=1\r\nversion=1\r\n"), std::string("version=1\r\nother=1\r\n"),
                                   std::string("version=1\r\nroot=abc\r\n"), std::string("version=1\r\ninstalled=x\r\n")}) {
        EXPECT_FALSE(core::parseKeysRecord(text)) << text;
    }
}

}  // namespace
