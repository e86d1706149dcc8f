/*
 * Checks how publish handles keys files, expiry, rollout, status and dry runs by running its
 * commands against one temporary folder per test. The fixture writes a small release and its
 * helpers build the command lines; the tests run these in sequence and read the served files back
 * through the core library's parsers. A root key signs keys.txt, which lists the release keys that
 * may sign release.txt, and a new keys version leaves the earlier ones served beside it. Refused
 * runs are checked by comparing the folder's contents before and after.
 */
#include "publish_fixture.h"

#include "core/ed25519.h"
#include "core/release_keys.h"
#include "core/release_manifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

using namespace publish_test;
using namespace std::chrono;

// Expects a file that holds a key: the seed is dereferenced without a check, so use it on files
// keygen has written.
core::Ed25519KeyPair keyPairOf(const fs::path& keyFile) {
    return core::ed25519KeyPair(*core::seedFromKeyFile(readFile(keyFile)).value);
}

core::ReleaseManifest manifestIn(const fs::path& out) {
    // A manifest that does not parse is recorded as a failure together with its text, and the
    // caller goes on with a default one. EXPECT is needed here because ASSERT can only be used in
    // functions that return void.
    const core::ManifestParse parse = core::parseReleaseManifest(readFile(out / "release.txt"));
    EXPECT_TRUE(parse.manifest) << readFile(out / "release.txt");
    return parse.manifest.value_or(core::ReleaseManifest{});
}

// The date by the local calendar. The result of localtime points to shared storage, so it is
// copied at once; tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
year_month_day today() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    return year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                          day{static_cast<unsigned>(local.tm_mday)}};
}

// Goes through sys_days so that the sum carries over month and year ends: 31 January plus 5 days
// is 5 February.
year_month_day daysFromToday(int count) { return sys_days{today()} + days{count}; }

// A snapshot by name and bytes, so comparing two of them finds a file added, removed or changed.
// It covers the top level of the folder alone: subfolders are skipped, and a test that plants
// something in one must compare it separately.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : namesIn(folder)) {
        if (fs::is_regular_file(folder / name)) contents[name] = readFile(folder / name);
    }
    return contents;
}

// GoogleTest builds a new fixture for each test, so no test sees another's keys or releases. The
// release folder, the served folder and the key files lie side by side in one temporary folder,
// which keeps the keys outside both folders unless a test moves them there.
class PublishKeys : public ::testing::Test {
protected:
    void SetUp() override { writeSmallRelease(releaseDir()); }
    fs::path releaseDir() const { return temp_.path() / "release"; }
    fs::path out() const { return temp_.path() / "out"; }
    fs::path at(const std::string& name) const { return temp_.path() / name; }

    // The extra options go behind a complete command line, so a test names just what it is about.
    // Another key file can be given to sign with; the mirror stays the same.
    Outcome releaseWith(const std::vector<std::string>& extra, const std::string& key = testKey) {
        std::vector<std::string> arguments = {"release", releaseDir().string(), out().string(), "--key", key,
                                              "--mirror", "http://127.0.0.2/files/"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return publish(arguments);
    }
    Outcome refresh(const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"refresh", out().string(), "--key", testKey};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return publish(arguments);
    }
    // A new key file; its public half as keygen printed it.
    std::string keygen(const std::string& name, bool root = false) {
        const Outcome run = root ? publish({"keygen", "--root", at(name).string()}) : publish({"keygen", at(name).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string prefix = root ? "RootKey=" : "PublicKey=";
        // Searching backwards from position 0 can match at the very start only, so this tests for
        // the prefix.
        EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
        // Cuts the prefix and the final newline. PublicKey= has 10 characters and a 32-byte key 44
        // in base64, so of 55 characters 44 are left, in the form that --release-key takes.
        return run.out.substr(prefix.size(), run.out.size() - prefix.size() - 1);
    }
    Outcome keys(const std::string& root, const std::vector<std::string>& releaseKeys,
                 const std::string& newRoot = "") {
        // The roots are names of key files in the temporary folder, since the tool has to sign
        // with them, while release keys are passed as base64 public keys. An empty newRoot leaves
        // the option out, which means no hand-over.
        std::vector<std::string> arguments = {"keys", out().string(), "--root", at(root).string()};
        for (const std::string& key : releaseKeys) arguments.insert(arguments.end(), {"--release-key", key});
        if (!newRoot.empty()) arguments.insert(arguments.end(), {"--new-root", at(newRoot).string()});
        return publish(arguments);
    }
    // What an updater that trusts `root` and has seen nothing makes of the served keys files.
    core::KeysWalk walkFromNothing(const core::Ed25519PublicKey& root) {
        std::map<core::KeysVersion, core::ServedKeys> earlier;
        // Collects the numbered versions from 1 upward and stops at the first gap. The current
        // version is served as keys.txt alone, so when that is version 3 the map holds 1 and 2.
        for (core::KeysVersion version = 1; fs::exists(out() / core::servedKeysName(version)); ++version) {
            const std::string name = core::servedKeysName(version);
            earlier[version] = {readFile(out() / name), readFile(out() / (name + ".sig"))};
        }
        // Version 0 is an updater that has accepted no keys file yet. The walk is given the newest
        // file and asks the function below for the versions between.
        return core::walkReleaseKeys({.version = 0, .root = root},
                                     {readFile(out() / "keys.txt"), readFile(out() / "keys.txt.sig")},
                                     [&earlier](core::KeysVersion version) -> std::optional<core::ServedKeys> {
                                         // A version that is not served is answered with nullopt
                                         // and not with empty texts, so it counts as missing and
                                         // not as a bad file.
                                         const auto found = earlier.find(version);
                                         if (found == earlier.end()) return std::nullopt;
                                         return found->second;
                                     });
    }

private:
    TempFolder temp_;
};

TEST_F(PublishKeys, KeygenRootWritesAKeyFileAndPrintsItsConfigurationLine) {
    const std::string root = keygen("root.key", true);
    struct stat info {};
    ASSERT_EQ(stat(at("root.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Derives the public half from the file just written, so the printed line is checked against
    // the key that will really sign.
    EXPECT_EQ(core::base64Encode(keyPairOf(at("root.key")).publicKey), root);
    // Never over a key in use.
    const Outcome again = publish({"keygen", "--root", at("root.key").string()});
    // The status alone would not show that the old key survived; the next line reads the file
    // again to make sure.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(core::base64Encode(keyPairOf(at("root.key")).publicKey), root);
}

TEST_F(PublishKeys, EachVersionIsSignedByTheRootAndEarlierOnesStayServed) {
    const std::string releaseB = keygen("b.key");
    keygen("root.key", true);
    keygen("root2.key", true);
    keygen("root3.key", true);
    // Kept through the whole test: however often the root is handed over, the walks below start
    // from this first one.
    const core::Ed25519PublicKey firstRoot = keyPairOf(at("root.key")).publicKey;
    ASSERT_EQ(releaseWith({}).status, 0);

    // The steps build on each other, so their order matters: a step finds the keys version and the
    // root that the written steps before it left behind. A refused step must leave the folder as
    // it was, or the next one would start from the wrong state.
    const struct {
        const char* what;
        std::string root;
        std::vector<std::string> releaseKeys;
        std::string newRoot;
        std::string refusal;  // empty: written, as the next version
    } steps[] = {
        {"the first version", "root.key", {testPublicKey}, "", ""},
        {"a second release key", "root.key", {testPublicKey, releaseB}, "", ""},
        {"signed by a root that does not sign it", "root2.key", {releaseB}, "", "is not signed by this root"},
        {"a root handed over", "root.key", {releaseB}, "root2.key", ""},
        {"the old root after the hand-over", "root.key", {releaseB}, "", "handed over to another root"},
        {"handed over again", "root2.key", {releaseB}, "root3.key", ""},
        {"no release key", "root3.key", {}, "", "no release key"},
        {"a release key twice", "root3.key", {releaseB, releaseB}, "", "given twice"},
        {"by the third root", "root3.key", {testPublicKey}, "", ""},
    };
    // Counts the versions written so far. The root signs 1, 2 and 3, and 3 hands over to the
    // second root; that one signs 4, which hands over to the third, which signs 5. The four
    // refused steps do not count.
    core::KeysVersion version = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::map<std::string, std::string> before = contentsOf(out());
        const Outcome run = keys(step.root, step.releaseKeys, step.newRoot);
        if (!step.refusal.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(step.refusal), std::string::npos) << run.err;
            EXPECT_EQ(contentsOf(out()), before);
            continue;
        }
        // Stops the test here, since after an unexpected refusal the later steps would fail for no
        // reason of their own.
        ASSERT_EQ(run.status, 0) << run.err;
        ++version;
        const core::KeysParse parse = core::parseReleaseKeys(readFile(out() / "keys.txt"));
        ASSERT_TRUE(parse.keys);
        EXPECT_EQ(parse.keys->version, version);
        EXPECT_EQ(parse.keys->releaseKeys.size(), step.releaseKeys.size());
        EXPECT_EQ(parse.keys->newRoot.has_value(), !step.newRoot.empty());
        // Runs from 1 to the version before the current one, so it checks nothing after the first
        // step.
        for (core::KeysVersion earlier = 1; earlier < version; ++earlier) {
            EXPECT_TRUE(fs::exists(out() / core::servedKeysName(earlier))) << earlier;
            EXPECT_TRUE(fs::exists(out() / (core::servedKeysName(earlier) + ".sig"))) << earlier;
        }
        // An updater that trusts the first root walks to this version.
        const core::KeysWalk walk = walkFromNothing(firstRoot);
        ASSERT_TRUE(walk.trust) << core::keysWalkReason(walk.refusal) << " at " << walk.at;
        EXPECT_EQ(walk.trust->version, version);
        // A hand-over takes effect at the end of the walk: version 3 is signed by root.key but
        // leaves root2.key trusted. Without one, the signer stays the trusted root.
        EXPECT_EQ(walk.trust->root, keyPairOf(at(step.newRoot.empty() ? step.root : step.newRoot)).publicKey);
    }
    EXPECT_EQ(version, 5u);
}

TEST_F(PublishKeys, ReleasesAreSignedOnlyWithAListedKeyAndCarryTheKeysFiles) {
    keygen("root.key", true);
    const std::string releaseB = keygen("b.key");
    ASSERT_EQ(releaseWith({}).status, 0);
    // With no keys file served, the manifest has no keys line at all and the parser gives version
    // 0.
    EXPECT_EQ(manifestIn(out()).keysVersion, 0u);
    EXPECT_EQ(readFile(out() / "release.txt").find("keys="), std::string::npos);
    ASSERT_EQ(keys("root.key", {testPublicKey}).status, 0);
    // Replaces the list and does not add to it: version 2 names the second key alone, which shuts
    // the test key out.
    ASSERT_EQ(keys("root.key", {releaseB}).status, 0);

    // The served keys file no longer lists the test key: nothing is signed with it.
    const std::map<std::string, std::string> before = contentsOf(out());
    // Both commands have already run when the first check is made, so the comparison covers what
    // either of them may have written.
    for (const Outcome& run : {releaseWith({}), refresh({})}) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("does not list this release key"), std::string::npos) << run.err;
        EXPECT_EQ(contentsOf(out()), before);
    }

    // Numbered anew under the new keys version, which puts it above the served release.
    const Outcome run = releaseWith({"--release", "1"}, at("b.key").string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(manifestIn(out()).keysVersion, 2u);
    EXPECT_EQ(manifestIn(out()).release, 1u);
    // The release carries these four files over byte for byte; version 1 has to stay because an
    // updater that has seen nothing must walk through it to reach 2.
    for (const char* name : {"keys.txt", "keys.txt.sig", "keys.1.txt", "keys.1.txt.sig"}) {
        EXPECT_EQ(readFile(out() / name), before.at(name)) << name;
    }
    EXPECT_EQ(publish({"verify", out().string(), "--public-key", releaseB}).status, 0);
}

// A vendor's first road: the keys file named before anything is served, into a folder that
// does not exist yet; the first release there is release 1 under keys version 1.
TEST_F(PublishKeys, KeysComeFirstIntoANewFolderAndTheFirstReleaseThereIsReleaseOne) {
    keygen("root.key", true);
    ASSERT_FALSE(fs::exists(out()));
    const Outcome named = keys("root.key", {testPublicKey});
    ASSERT_EQ(named.status, 0) << named.err;
    const std::map<std::string, std::string> keysFiles = contentsOf(out());
    // The current keys.txt and its signatures; version 1 has no earlier one to keep beside it.
    EXPECT_EQ(keysFiles.size(), 2u);

    // The dry run has to accept a folder with keys files and no release, and must name the number
    // that the real run takes further down.
    const Outcome dryRun = releaseWith({"--dry-run"});
    ASSERT_EQ(dryRun.status, 0) << dryRun.err;
    EXPECT_EQ(dryRun.out.rfind("release 1 (dry run", 0), 0u) << dryRun.out;
    EXPECT_EQ(contentsOf(out()), keysFiles);

    // Anything beside the keys files would be deleted by the release: refused as before.
    writeFile(out() / "notes.txt", "mine");
    const Outcome refused = releaseWith({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is no served folder of publish"), std::string::npos) << refused.err;
    // Has to go before the next release, which would be refused for the same reason.
    fs::remove(out() / "notes.txt");

    const Outcome first = releaseWith({});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(manifestIn(out()).release, 1u);
    EXPECT_EQ(manifestIn(out()).keysVersion, 1u);
    // The release fills the folder around the keys files and must not rewrite them.
    for (const auto& [name, bytes] : keysFiles) EXPECT_EQ(readFile(out() / name), bytes) << name;
    EXPECT_EQ(publish({"verify", out().string(), "--public-key", testPublicKey}).status, 0);
}

TEST_F(PublishKeys, ExpiryByDefaultOrAsToldAndRefreshKeepsTheSpan) {
    ASSERT_EQ(releaseWith({"--no-expiry"}).status, 0);
    EXPECT_FALSE(manifestIn(out()).expires);
    // Without an option, refresh keeps the absence of an expiry and does not fall back to the
    // default of 90 days.
    ASSERT_EQ(refresh({}).status, 0);
    EXPECT_FALSE(manifestIn(out()).expires);
    ASSERT_EQ(releaseWith({}).status, 0);
    EXPECT_EQ(manifestIn(out()).expires, daysFromToday(90));

    // Signed ten days ago to expire in thirty days: a span of forty days from today.
    ASSERT_EQ(releaseWith({"--expires", "30"}).status, 0);
    // Only the file's write time moves back; its text still names the day thirty days from today.
    // The forty days can therefore come only from refresh measuring the span from the write time
    // and starting it again today.
    fs::last_write_time(out() / "release.txt", fs::file_time_type::clock::now() - days{10});
    ASSERT_EQ(refresh({}).status, 0);
    EXPECT_EQ(manifestIn(out()).expires, daysFromToday(40));
    // An option given to refresh wins over the span it would have kept.
    ASSERT_EQ(refresh({"--expires", "5"}).status, 0);
    EXPECT_EQ(manifestIn(out()).expires, daysFromToday(5));
    ASSERT_EQ(refresh({"--no-expiry"}).status, 0);
    EXPECT_FALSE(manifestIn(out()).expires);

    // The two options contradict each other, and --no-expiry takes no value, so the 7 is a stray
    // argument. Both are errors of the command line, hence 2.
    EXPECT_EQ(releaseWith({"--expires", "30", "--no-expiry"}).status, 2);
    EXPECT_EQ(refresh({"--no-expiry", "7"}).status, 2);
}

TEST_F(PublishKeys, RolloutIsWrittenAndRefreshRaisesIt) {
    // A whole rollout is written as none, which every updater reads.
    ASSERT_EQ(releaseWith({"--rollout", "100"}).status, 0);
    EXPECT_EQ(readFile(out() / "release.txt").find("rollout"), std::string::npos);
    ASSERT_EQ(releaseWith({"--rollout", "10"}).status, 0);
    EXPECT_EQ(manifestIn(out()).rollout, 10u);
    // Without the option, refresh must repeat the share as it is and neither raise nor drop it.
    ASSERT_EQ(refresh({}).status, 0);
    EXPECT_EQ(manifestIn(out()).rollout, 10u);
    ASSERT_EQ(refresh({"--rollout", "50"}).status, 0);
    EXPECT_EQ(manifestIn(out()).rollout, 50u);
    ASSERT_EQ(refresh({"--rollout", "100"}).status, 0);
    EXPECT_FALSE(manifestIn(out()).rollout);
    EXPECT_EQ(readFile(out() / "release.txt").find("rollout"), std::string::npos);
    // One below and one above the range of 1 to 100, a trailing sign, nothing at all, and a
    // leading zero: the number has to be written in its plain form.
    for (const std::string bad : {"0", "101", "10%", "", "050"}) {
        EXPECT_EQ(releaseWith({"--rollout", bad}).status, 2) << bad;
        EXPECT_EQ(refresh({"--rollout", bad}).status, 2) << bad;
    }
    // Two releases and three refreshes succeeded, and a refresh takes a number of its own: 2 + 3 =
    // 5. The rejected values used up none.
    EXPECT_EQ(manifestIn(out()).release, 5u);
}

TEST_F(PublishKeys, StatusShowsReleaseKeysVersionExpiryAndRollout) {
    keygen("root.key", true);
    ASSERT_EQ(releaseWith({"--no-expiry"}).status, 0);
    const Outcome unnamed = publish({"status", out().string()});
    // No keys file is served yet and status is given no key, so it can tell that the release is
    // signed but has no public key to name as the signer.
    EXPECT_EQ(unnamed.out, "release 1\nkeys version 0\nexpires never\nrollout 100 %\n"
                           "signed by a key the folder does not name (publish pubkey KEYFILE prints a key file's)\n");
    const std::string other = keygen("other.key");
    // The signing key is second in the list, so status has to find the key that matches and cannot
    // just print the first.
    ASSERT_EQ(keys("root.key", {other, testPublicKey}).status, 0);
    // A fixed calendar day instead of a number of days lets the whole output be compared as one
    // text.
    ASSERT_EQ(releaseWith({"--expires", "2099-01-31", "--rollout", "5"}).status, 0);
    const Outcome status = publish({"status", out().string()});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out,
              "release 2\nkeys version 1 (keys.txt is version 1, 2 release keys)\nexpires 2099-01-31\nrollout 5 %\n"
              "signed by PublicKey=" + testPublicKey + "\n");
    const Outcome verify = publish({"verify", out().string(), "--public-key", testPublicKey});
    EXPECT_EQ(verify.status, 0);
    EXPECT_NE(verify.out.find("release.txt: signed, release 2, keys version 1, expires 2099-01-31, rollout 5 %"),
              std::string::npos)
        << verify.out;
    EXPECT_EQ(publish({"status", at("nothing").string()}).status, 1);
}

TEST_F(PublishKeys, SummaryNamesWhatChangedAndDryRunWritesNothing) {
    ASSERT_EQ(releaseWith({}).status, 0);
    // One file added, one changed (same size, other bytes), one removed, the rest as served.
    writeFile(releaseDir() / "New.dll", std::string(2000, 'n'));
    // The size stays at 1,234 bytes, so a comparison by size alone would miss this change.
    writeFile(releaseDir() / "Main.exe", std::string(1234, 'y'));
    fs::remove(releaseDir() / "Docs" / "ReadMe.txt");
    // The download is the added and the changed file in full, 2,000 + 1,234 = 3,234 bytes; the
    // removed one adds nothing. Names come out in lower case with backslashes, whatever the
    // release folder spells.
    const std::string expected =
        "  added    new.dll (2,000 bytes)\n"
        "  changed  main.exe (1,234 -> 1,234 bytes)\n"
        "  removed  docs\\readme.txt (14 bytes)\n"
        "1 added, 1 changed, 1 removed; an updater without a key at the previous release downloads 3,234 bytes\n";

    const std::map<std::string, std::string> before = contentsOf(out());
    const Outcome dry = releaseWith({"--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("release 2 (dry run, nothing written)"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(expected), std::string::npos) << dry.out;
    EXPECT_EQ(contentsOf(out()), before);
    // Looks beside the served folder as well: a dry run must not leave a half-built folder next to
    // it.
    EXPECT_EQ(namesIn(out().parent_path()),
              (std::set<std::string>{"out", "release"}));

    const Outcome run = releaseWith({});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    // Shows that the real run does change the folder, without which the equality after the dry run
    // would prove little.
    EXPECT_NE(contentsOf(out()), before);
}

}  // namespace

namespace {

// A keys file planted in the served folder by whoever can write it: any version, with
// signatures of nobody.
void plantKeys(const fs::path& out, core::KeysVersion version, const std::string& releaseKey,
               const std::optional<core::Ed25519PublicKey>& newRoot) {
    // The text is well formed and lists a valid key, so a refusal has to come from the signatures
    // or the version number and not from parsing. The release key must be valid base64, as it is
    // dereferenced unchecked.
    const core::ReleaseKeys planted{.version = version,
                                    .releaseKeys = {*core::publicKeyFromBase64(releaseKey).value},
                                    .newRoot = newRoot};
    writeFile(out / "keys.txt", core::releaseKeysText(planted));
    writeFile(out / "keys.txt.sig", core::keysSignatureText({core::Ed25519Signature{}, core::Ed25519Signature{}}));
}

}  // namespace

// publish builds only on a keys file its root signed and that follows the versions it kept:
// a planted one would have it sign a version no updater can walk to.
TEST_F(PublishKeys, BuildsOnNoPlantedKeysFile) {
    keygen("root.key", true);
    const core::Ed25519PublicKey root = keyPairOf(at("root.key")).publicKey;
    ASSERT_EQ(releaseWith({}).status, 0);
    ASSERT_EQ(keys("root.key", {testPublicKey}).status, 0);
    // The second run makes version 2 and keeps version 1 beside it, so the next version publish
    // may build on this folder is 3.
    ASSERT_EQ(keys("root.key", {testPublicKey}).status, 0);
    const struct {
        const char* what;
        // Version 2 fits behind the kept version 1, which leaves the signature as the thing to
        // fail on; 1000 has no version 999 kept before it and is refused for the gap.
        core::KeysVersion version;
        std::optional<core::Ed25519PublicKey> newRoot;
        std::string keysRefusal;  // of "publish keys"; release and refresh refuse the version
    } cases[] = {
        {"a hand-over to this root that it never signed", 2, root, "is not signed by this root"},
        {"a far version handed over to this root", 1000, root, "does not follow the versions publish kept"},
        {"a far version", 1000, std::nullopt, "does not follow the versions publish kept"},
    };
    // Both texts are saved because the loop overwrites them; the signatures fit this text alone,
    // so they are put back as a pair.
    const std::string servedKeys = readFile(out() / "keys.txt");
    const std::string servedSignatures = readFile(out() / "keys.txt.sig");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plantKeys(out(), c.version, testPublicKey, c.newRoot);
        const std::map<std::string, std::string> before = contentsOf(out());
        const Outcome rooted = keys("root.key", {testPublicKey});
        EXPECT_EQ(rooted.status, 1);
        EXPECT_NE(rooted.err.find(c.keysRefusal), std::string::npos) << rooted.err;
        EXPECT_EQ(contentsOf(out()), before);
        // Version 2 does follow the kept version 1, so the refusal for a gap is expected of
        // release and refresh for version 1000 alone.
        if (c.version == 1000) {
            for (const Outcome& run : {releaseWith({}), refresh({})}) {
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find("does not follow the versions publish kept"), std::string::npos) << run.err;
                EXPECT_EQ(contentsOf(out()), before);
            }
        }
    }
    // The file the root signed is built on as before.
    writeFile(out() / "keys.txt", servedKeys);
    writeFile(out() / "keys.txt.sig", servedSignatures);
    const Outcome run = keys("root.key", {testPublicKey});
    ASSERT_EQ(run.status, 0) << run.err;
    // The true file is version 2 and the refused runs took no number, so this one is 3.
    EXPECT_EQ(core::parseReleaseKeys(readFile(out() / "keys.txt")).keys->version, 3u);
}

// The root above all must never lie where the web server hands it out, nor any other key.
TEST_F(PublishKeys, RefusesKeyFilesInTheServedFolder) {
    keygen("root.key", true);
    keygen("root2.key", true);
    ASSERT_EQ(releaseWith({}).status, 0);
    // Two refusals are told apart by their message: one for the key file the command is given, one
    // that lists other keys found lying in the folder. The copies are called backup and sit in a
    // subfolder, so neither a file name nor a look at the top level would find them.
    const struct {
        const char* what;
        // Runs in the loop and not while the table is built, so that a case finds the folder
        // cleared of the one before.
        std::function<void()> plant;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"the root key moved into it",
         [&] { fs::rename(at("root.key"), out() / "root.key"); },
         {"keys", out().string(), "--root", (out() / "root.key").string(), "--release-key", testPublicKey},
         "holds the key file"},
        {"the new root key in it",
         [&] { fs::rename(at("root2.key"), out() / "root2.key"); },
         {"keys", out().string(), "--root", at("root.key").string(), "--release-key", testPublicKey, "--new-root",
          (out() / "root2.key").string()},
         "holds the key file"},
        {"a copy of a key, for keys", [&] { fs::copy_file(at("root.key"), out() / "delta" / "backup"); },
         {"keys", out().string(), "--root", at("root.key").string(), "--release-key", testPublicKey},
         "holds key files, which a server would hand out: move them out of it\n  delta/backup: a key file"},
        {"a copy of a key, for refresh", [&] { fs::copy_file(at("root.key"), out() / "delta" / "backup"); },
         {"refresh", out().string(), "--key", testKey}, "delta/backup: a key file"},
        {"a copy of a key, for release", [&] { fs::copy_file(at("root.key"), out() / "delta" / "backup"); },
         {"release", releaseDir().string(), out().string(), "--key", testKey, "--mirror", "http://127.0.0.2/files/"},
         "delta/backup: a key file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves the root keys back from the case before: the second case signs with root.key at
        // its usual place, after the first had moved it into the served folder.
        for (const char* name : {"root.key", "root2.key"}) {
            if (fs::exists(out() / name)) fs::rename(out() / name, at(name));
        }
        // Removing a file that is not there is no error, so this also holds for the cases that
        // made no copy. Without it the next copy would fail, since copy_file does not overwrite.
        fs::remove(out() / "delta" / "backup");
        c.plant();
        const std::map<std::string, std::string> before = contentsOf(out());
        // The snapshot above skips subfolders, so the copy in delta is read by itself to show that
        // the refused run neither deleted nor changed it.
        const std::string planted = readFile(out() / "delta" / "backup") + readFile(out() / "root.key");
        const Outcome run = publish(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(contentsOf(out()), before);
        EXPECT_EQ(readFile(out() / "delta" / "backup") + readFile(out() / "root.key"), planted);
    }
}
