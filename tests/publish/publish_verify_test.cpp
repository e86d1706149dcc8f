/*
 * Runs publish verify on folders that publish itself wrote, intact, damaged or with the wrong key,
 * and checks exit status and messages. Two fixtures build the served folder: a small release
 * checked with a release public key, and two releases whose keys.txt chain starts at a root key.
 * Damage tables hold functions that spoil the folder; a loop copies it, spoils it, verifies it and
 * puts the copy back, so the cases do not build on each other. The last test has release and
 * refresh check the chain before signing.
 */
#include "publish_fixture.h"

#include "core/ed25519.h"
#include "core/patch_list.h"
#include "core/release_keys.h"
#include "core/release_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace {

using namespace publish_test;

// Signs a list as the release would, with the test key, so that only its content is at fault.
void signAgain(const fs::path& list) {
    // The signature covers the file's bytes as they are on disk, so a case must write its changed
    // list first and call this afterwards.
    const auto seed = core::seedFromKeyFile(readFile(testKey));
    const core::Ed25519KeyPair key = core::ed25519KeyPair(*seed.value);
    writeFile(list.string() + ".sig", core::base64Encode(core::ed25519Sign(key, readFile(list))) + "\r\n");
}

// Each test gets a temporary folder of its own with a fresh release in it. The assertion in SetUp
// is fatal, so when publishing fails the test body does not run on a half-made folder.
class PublishVerify : public ::testing::Test {
protected:
    void SetUp() override {
        writeSmallRelease(temp_.path() / "release");
        ASSERT_EQ(release(temp_.path() / "release", out()).status, 0);
    }
    fs::path out() const { return temp_.path() / "out"; }
    // The default is the public half of the key the release was signed with; a test passes another
    // text to see it refused.
    Outcome verify(const std::string& publicKey = testPublicKey) {
        return publish({"verify", out().string(), "--public-key", publicKey});
    }

private:
    TempFolder temp_;
};

// The counts in the messages are part of the check: a run that skipped a file or a mirror would
// still exit with 0, but with another number.
TEST_F(PublishVerify, PassesTheFolderAReleaseWrote) {
    const Outcome run = verify();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("updatelist.txt: signed, 4 files match"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serverurl.txt: signed, 2 mirrors"), std::string::npos) << run.out;
}

// One way to spoil a good folder, and the words verify must then print. The fault is searched for
// as a substring, so it can leave out what varies, such as a checksum.
struct Damage {
    const char* what;
    std::function<void(const fs::path&)> apply;
    std::string fault;  // a part of the output
};

// The cases fall into two groups. Most leave the old signatures in place, so the mismatch itself
// is found; the last three sign the changed list again, so verify gets past the signature and has
// to judge the line.
const Damage damages[] = {
    {"a byte of the list changed",
     [](const fs::path& out) {
         std::string list = readFile(out / "updatelist.txt");
         // Turns 1,234 into 2,234: the list keeps its length and still reads as a list, so the
         // signature is what gives the change away.
         list[list.find("1,234")] = '2';
         writeFile(out / "updatelist.txt", list);
     },
     "updatelist.txt.sig is not a signature of updatelist.txt"},
    {"a mirror added",
     [](const fs::path& out) {
         writeFile(out / "serverurl.txt", readFile(out / "serverurl.txt") + "http://127.0.0.9/evil/\r\n");
     },
     "serverurl.txt.sig is not a signature of serverurl.txt"},
    {"the list's signature missing", [](const fs::path& out) { fs::remove(out / "updatelist.txt.sig"); },
     "updatelist.txt.sig is missing"},
    {"the mirror list's signature missing", [](const fs::path& out) { fs::remove(out / "serverurl.txt.sig"); },
     "serverurl.txt.sig is missing"},
    {"a signature cut short",
     [](const fs::path& out) { writeFile(out / "updatelist.txt.sig", readFile(out / "updatelist.txt.sig").substr(4)); },
     "updatelist.txt.sig is not a signature"},
    {"a file swapped for another of its size",
     [](const fs::path& out) { writeFile(out / "skin.bmp", "MZ skin"); },
     "updatelist.txt line 3 (Skin.BMP|7|Skins\\Blue\\|"},
    {"a file of another size", [](const fs::path& out) { writeFile(out / "main.exe", "MZ"); },
     "the file has 2 bytes"},
    {"a listed file missing", [](const fs::path& out) { fs::remove(out / "readme.txt"); },
     "readme.txt is missing"},
    {"a signed line without a checksum",
     [](const fs::path& out) {
         // The line ends after the size and an empty folder field, with no checksum field. A valid
         // signature does not excuse that: verify needs a SHA-256 to compare the file with.
         writeFile(out / "updatelist.txt", "Main.exe|1,234|\r\n");
         signAgain(out / "updatelist.txt");
     },
     "line 1 (Main.exe|1,234|): no SHA-256"},
    {"a signed line with a short checksum",
     [](const fs::path& out) {
         // The checksum has 8 characters where the hexadecimal form of a SHA-256 has 64. The
         // expected message is the list parser's own Chinese text, passed on behind the line.
         writeFile(out / "updatelist.txt", "Main.exe|1,234||0be279b0\r\n");
         signAgain(out / "updatelist.txt");
     },
     "line 1 (Main.exe|1,234||0be279b0): 校验值不是64个字符"},
    {"a signed line the updater refuses",
     [](const fs::path& out) {
         // The name climbs out of the folder with "..\\", and the parser accepts plain file names
         // only. Signing the list again shows that the refusal comes from the name.
         writeFile(out / "updatelist.txt", "..\\Main.exe|1,234|\r\n");
         signAgain(out / "updatelist.txt");
     },
     "line 1 (..\\Main.exe|1,234|): 文件名不是单纯的文件名"},
};

TEST_F(PublishVerify, FailsADamagedFolder) {
    // The checks in this loop are EXPECTs, which do not leave the function, so a failed case still
    // reaches the restoring steps and the next case starts from an intact folder.
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // The copy lies beside the output folder, not in it, so verify does not meet it and the
        // recursive copy does not run into itself.
        const fs::path copy = out().string() + "-intact";
        fs::copy(out(), copy, fs::copy_options::recursive);
        // The original is damaged, not the copy, because verify() reads out().
        damage.apply(out());
        const Outcome run = verify();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("FAIL: "), std::string::npos) << run.out;
        // Status 1 alone could come from some other failure; the fault text ties the result to
        // this damage.
        EXPECT_NE(run.out.find(damage.fault), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("NOT verified"), std::string::npos) << run.out;
        // The damaged folder has to go first, since a folder cannot be renamed onto one that is
        // not empty. The rename also uses up the copy, which leaves its name free for the next
        // round.
        fs::remove_all(out());
        fs::rename(copy, out());
    }
}

// The key is well formed but belongs to nobody's signature here. Both lists must be reported in
// the same run, so verify may not stop at the first signature that fails.
TEST_F(PublishVerify, FailsWithAnotherPublicKey) {
    const Outcome run = verify(core::base64Encode(core::ed25519KeyPair(core::ed25519RandomSeed()).publicKey));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("serverurl.txt.sig is not a signature of serverurl.txt by this public key"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("updatelist.txt.sig is not a signature of updatelist.txt by this public key"),
              std::string::npos)
        << run.out;
}

// Without its first character the text no longer encodes a 32-byte key. The complaint comes on the
// error stream, unlike the FAIL lines, which go to the standard output.
TEST_F(PublishVerify, RefusesAPublicKeyThatIsNoKey) {
    const Outcome run = verify(testPublicKey.substr(1));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the public key is not"), std::string::npos) << run.err;
}

// Whether a "FAIL: " line of the output holds the fault.
bool failsWith(const std::string& out, const std::string& fault) {
    // Reading line by line keeps the two parts together: a fault such as " is missing" counts only
    // on a line that itself begins with "FAIL: ", not when the words stand elsewhere in the
    // output.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("FAIL: ") && line.find(fault) != std::string::npos) return true;
    }
    return false;
}

// A new pair at each call, so a signature made with it is well formed but fits no key the folder
// names.
core::Ed25519KeyPair randomKey() { return core::ed25519KeyPair(core::ed25519RandomSeed()); }

// The same seed gives the same bytes on every run and platform, because the standard fixes the
// generator's sequence. Such bytes hardly compress, so a program made of them gains by a patch and
// not by compression.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// A served folder as a root-key updater meets it: keys.txt version 3, walked from root 1
// (version 1), which handed over to root 2 at version 2; release 2, published under it,
// with a patch of the program from release 1 and the readme compressed.
class PublishVerifyRoot : public ::testing::Test {
protected:
    // Makes the history in order: release 1 without keys files, then the three versions of
    // keys.txt, then release 2. The order matters, as the keys command needs a served folder to
    // write into, and release 2 has to find keys.txt there to be published under it.
    void SetUp() override {
        rootPublic_[1] = keygen("root1.key");
        rootPublic_[2] = keygen("root2.key");
        for (int version = 1; version <= 2; ++version) {
            std::string program = noise(100000, 7);
            // Both versions share the noise of seed 7 and differ only here. "version 1 " is 10
            // characters long and replaces 10 bytes, so the program stays at 100000 bytes and the
            // patch has little to carry.
            program.replace(50000, 10, "version " + std::to_string(version) + " ");
            writeFile(at("release") / "app.exe", program);
            writeFile(at("release") / "readme.txt", std::string(5000, 'r'));
            const Outcome run = release(at("release"), out());
            ASSERT_EQ(run.status, 0) << run.err;
            // The second round ends here, so the keys files are written once, between the two
            // releases.
            if (version > 1) continue;
            // The keys files go into a served folder, before the release they sign.
            ASSERT_EQ(keys("root1.key").status, 0);
            // Version 2 is the hand-over: the old root signs it and names the new one, and both
            // signatures go into keys.2.txt.sig. Version 3, on the next line, needs the second
            // root alone.
            ASSERT_EQ(keys("root1.key", "root2.key").status, 0);
            ASSERT_EQ(keys("root2.key").status, 0);
        }
        // One row is the program's patch and the other the compressed readme. Later tests look
        // both up by servedName, so a missing row should stop them here.
        ASSERT_EQ(rows().size(), 2u) << readFile(out() / "patchlist.txt");
    }
    fs::path at(const std::string& name) const { return temp_.path() / name; }
    fs::path out() const { return temp_.path() / "out"; }
    const std::string& rootPublic(int root) { return rootPublic_[root]; }

    // Cuts the key out of the printed line: 8 characters of label in front and one line end
    // behind, 9 in all, so a line of 53 characters leaves a key of 44. The check is an EXPECT
    // because a fatal assertion cannot stand in a function that returns a value.
    std::string keygen(const std::string& name) {
        const Outcome run = publish({"keygen", "--root", at(name).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out.substr(8, run.out.size() - 9);
    }
    // Each call adds the next version of keys.txt to the served folder. With newRoot left empty
    // the root stays as it is; with a name given, the version hands over to that root.
    Outcome keys(const std::string& root, const std::string& newRoot = "") {
        std::vector<std::string> arguments = {"keys", out().string(), "--root", at(root).string(), "--release-key",
                                              testPublicKey};
        if (!newRoot.empty()) arguments.insert(arguments.end(), {"--new-root", at(newRoot).string()});
        return publish(arguments);
    }
    // Takes the trust options as they are, so that a test can also pass combinations the command
    // must reject, or none.
    Outcome verify(const std::vector<std::string>& trust) {
        std::vector<std::string> arguments = {"verify", out().string()};
        arguments.insert(arguments.end(), trust.begin(), trust.end());
        return publish(arguments);
    }
    // A list that does not parse gives no rows instead of an access to an empty optional; SetUp's
    // count of two then reports it.
    std::vector<core::PatchListRow> rows() const {
        return core::parsePatchList(readFile(out() / "patchlist.txt")).rows.value_or(std::vector<core::PatchListRow>{});
    }
    // The served name of the patch (with a base) or of the compressed file.
    std::string servedName(bool patch) const {
        // A row with a base is a patch, one without is a whole file in compressed form; the first
        // of the wanted kind is taken.
        for (const core::PatchListRow& row : rows()) {
            if (row.base.has_value() == patch) return row.servedName;
        }
        return "<none>";
    }

private:
    TempFolder temp_;
    std::map<int, std::string> rootPublic_;
};

TEST_F(PublishVerifyRoot, PassesWhatAnUpdaterTrustingEitherRootTakes) {
    // With no trusted version given the walk starts at version 1, so root 1 has to lead through
    // the hand-over to version 3.
    const Outcome fresh = verify({"--root-key", rootPublic(1)});
    EXPECT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    EXPECT_NE(fresh.out.find("keys.txt: version 3, every version from 1 signed"), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.out.find("release.txt: signed, release 2, keys version 3"), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.out.find("updatelist.txt: signed, 2 files match"), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.out.find("patchlist.txt: signed, 2 patches and compressed files match"), std::string::npos)
        << fresh.out;
    // An updater shipped with the second root, and one that walked to version 2 before.
    for (const std::vector<std::string>& trust : {std::vector<std::string>{"--root-key", rootPublic(2)},
                                                  {"--root-key", rootPublic(2), "--trusted-version", "2"},
                                                  {"--root-key", rootPublic(1), "--trusted-version", "1"}}) {
        const Outcome run = verify(trust);
        EXPECT_EQ(run.status, 0) << trust[1] << " " << run.out;
        EXPECT_NE(run.out.find("verified: "), std::string::npos);
    }
}

// Like Damage, but apply is also given the served names of the patch and the compressed file,
// which are known only once the release has been published, while the table is fixed.
struct RootDamage {
    const char* what;
    std::function<void(const fs::path& out, const std::string& patch, const std::string& compressed)> apply;
    std::string fault;  // a part of the output
};

// Signs text as keys.txt is signed, by a root no updater trusts.
void signKeysByAnotherRoot(const fs::path& keysFile) {
    // The signature fits the file's present bytes and replaces every earlier one, so the signer is
    // the only thing wrong.
    writeFile(keysFile.string() + ".sig",
              core::keysSignatureText({core::signReleaseKeys(randomKey(), readFile(keysFile))}));
}

// The cases follow the chain of trust downwards: keys files, manifest, then the patch list and the
// files it names. Each breaks one link and leaves the others valid.
const RootDamage rootDamages[] = {
    {"a keys version missing",
     [](const fs::path& out, const std::string&, const std::string&) { fs::remove(out / "keys.2.txt"); },
     "keys.2.txt (version 2) is missing"},
    {"keys.txt signed by another root",
     [](const fs::path& out, const std::string&, const std::string&) { signKeysByAnotherRoot(out / "keys.txt"); },
     "keys.txt (version 3) is not signed by the root trusted at that version"},
    {"the hand-over signed by the new root alone",
     [](const fs::path& out, const std::string&, const std::string&) {
         // The signature file has one signature a line, the old root's first; cutting after the
         // first line end leaves the new root's. If there were no line end, npos + 1 would be 0
         // and the file would stay whole, which the expected status 1 would show.
         const std::string sig = readFile(out / "keys.2.txt.sig");
         writeFile(out / "keys.2.txt.sig", sig.substr(sig.find('\n') + 1));
     },
     "keys.2.txt (version 2) "},
    {"the manifest signed by a key keys.txt does not list",
     [](const fs::path& out, const std::string&, const std::string&) {
         // A correct manifest signature by a stranger: it can fail only because keys.txt does not
         // list the key.
         writeFile(out / "release.txt.sig",
                   core::base64Encode(core::signReleaseManifest(randomKey(), readFile(out / "release.txt"))) + "\r\n");
     },
     "release.txt.sig is not a manifest signature of release.txt by a release key keys.txt lists"},
    {"a patch whose bytes differ from its SHA-256",
     [](const fs::path& out, const std::string& patch, const std::string&) {
         // Flips the lowest bit of the middle byte. The size stays as listed, so only the SHA-256
         // can tell.
         std::string bytes = readFile(out / patch);
         bytes[bytes.size() / 2] ^= 1;
         writeFile(out / patch, bytes);
     },
     "the file's SHA-256 is "},
    {"a compressed file cut short",
     [](const fs::path& out, const std::string&, const std::string& compressed) {
         // One byte less is enough for the size to differ from the list, which is reported before
         // any question of content.
         writeFile(out / compressed, readFile(out / compressed).substr(1));
     },
     "bytes, the list says "},
    {"a compressed file missing",
     [](const fs::path& out, const std::string&, const std::string& compressed) { fs::remove(out / compressed); },
     " is missing"},
    {"the patch list signed but not the one the manifest names",
     [](const fs::path& out, const std::string&, const std::string&) {
         // The added line end leaves the rows alone but changes the file's bytes. Signed again,
         // the list passes its own signature and fails only against the manifest, which binds the
         // exact file.
         writeFile(out / "patchlist.txt", readFile(out / "patchlist.txt") + "\r\n");
         signAgain(out / "patchlist.txt");
     },
     "patchlist.txt: "},
    {"the patch list's signature missing",
     [](const fs::path& out, const std::string&, const std::string&) { fs::remove(out / "patchlist.txt.sig"); },
     "patchlist.txt.sig is missing"},
};

TEST_F(PublishVerifyRoot, FailsWhatAnUpdaterTrustingTheRootRefuses) {
    for (const RootDamage& damage : rootDamages) {
        SCOPED_TRACE(damage.what);
        const fs::path copy = out().string() + "-intact";
        fs::copy(out(), copy, fs::copy_options::recursive);
        // Both names are read from patchlist.txt before apply runs, so a case may spoil that list
        // as well.
        damage.apply(out(), servedName(true), servedName(false));
        // Root 1 makes verify walk from version 1, so damage to keys.2.txt lies on its way.
        const Outcome run = verify({"--root-key", rootPublic(1)});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(failsWith(run.out, damage.fault)) << run.out;
        EXPECT_NE(run.out.find("NOT verified"), std::string::npos) << run.out;
        fs::remove_all(out());
        fs::rename(copy, out());
    }
}

// Trust can fail at either end: a strange root fails at the first version, and a trusted version
// of 4 is past the served 3, which would mean going back. Options that do not go together end with
// status 2, apart from the 1 of a failed verification.
TEST_F(PublishVerifyRoot, FailsWithAnotherRootOrATrustedVersionPastTheServed) {
    const Outcome other = verify({"--root-key", core::base64Encode(randomKey().publicKey)});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("FAIL: keys.1.txt (version 1) is not signed by the root"), std::string::npos) << other.out;
    const Outcome ahead = verify({"--root-key", rootPublic(2), "--trusted-version", "4"});
    EXPECT_EQ(ahead.status, 1);
    EXPECT_NE(ahead.out.find("FAIL: keys.txt (version 3) is below the trusted version"), std::string::npos)
        << ahead.out;
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--root-key", rootPublic(1), "--public-key", testPublicKey},
          {"--public-key", testPublicKey, "--trusted-version", "1"},
          {"--root-key", rootPublic(1), "--trusted-version", "0"},
          {}}) {
        EXPECT_EQ(verify(wrong).status, 2) << wrong.size();
    }
}

// The root's check before anything is signed: release and refresh refuse a keys chain the
// updaters' root does not walk, and publish as before when it does.
TEST_F(PublishVerifyRoot, ReleaseAndRefreshCheckTheKeysChainOfTheRootGiven) {
    // Kept to compare with later: an equal release.txt shows that a refused command signed
    // nothing, a different one that publishing went on.
    const std::string manifest = readFile(out() / "release.txt");
    // Both argument lists end in --root-key without its value; each loop works on a copy and
    // appends the key there, so the lists can be used twice.
    const std::vector<std::string> releaseArguments = {"release", at("release").string(), out().string(), "--key",
                                                       testKey, "--mirror", "http://127.0.0.2/files/", "--root-key"};
    const std::vector<std::string> refreshArguments = {"refresh", out().string(), "--key", testKey, "--root-key"};
    // The good signature is set aside outside the served folder, where the commands do not see it.
    const fs::path intact = at("keys.txt.sig");
    fs::copy_file(out() / "keys.txt.sig", intact);
    signKeysByAnotherRoot(out() / "keys.txt");
    for (std::vector<std::string> arguments : {releaseArguments, refreshArguments}) {
        arguments.push_back(rootPublic(1));
        const Outcome run = publish(arguments);
        EXPECT_EQ(run.status, 1) << arguments[0];
        EXPECT_NE(run.err.find("the served keys files do not verify with the root key " + rootPublic(1) +
                               ": keys.txt (version 3) is not signed"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(readFile(out() / "release.txt"), manifest) << "nothing signed";
    }
    // Without overwrite_existing the copy would throw, because the strange root's signature file
    // is still there.
    fs::copy_file(intact, out() / "keys.txt.sig", fs::copy_options::overwrite_existing);
    for (std::vector<std::string> arguments : {releaseArguments, refreshArguments}) {
        arguments.push_back(rootPublic(1));
        const Outcome run = publish(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0] << run.err;
    }
    // Checked after both commands, so it shows that the manifest was rewritten, not which of the
    // two did it.
    EXPECT_NE(readFile(out() / "release.txt"), manifest);
    EXPECT_EQ(verify({"--root-key", rootPublic(1)}).status, 0);

    // A folder without keys files can be released into, as SetUp's first release does, but not
    // once --root-key is given: the option then requires a chain to check.
    TempFolder plain;
    writeSmallRelease(plain.path() / "release");
    const Outcome unkeyed = publish({"release", (plain.path() / "release").string(), (plain.path() / "out").string(),
                                     "--key", testKey, "--mirror", "http://127.0.0.2/files/", "--root-key",
                                     rootPublic(1)});
    EXPECT_EQ(unkeyed.status, 1);
    EXPECT_NE(unkeyed.err.find("keys.txt or its keys.txt.sig is missing"), std::string::npos) << unkeyed.err;
}

}  // namespace
