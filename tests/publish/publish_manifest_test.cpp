#include "publish_fixture.h"

#include "core/ed25519.h"
#include "core/release_manifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>

namespace {

using namespace publish_test;

core::Ed25519KeyPair testKeyPair() { return core::ed25519KeyPair(*core::seedFromKeyFile(readFile(testKey)).value); }

// The served manifest, after checking its signature with the test key.
core::ReleaseManifest servedManifest(const fs::path& out) {
    const std::string text = readFile(out / "release.txt");
    const auto signature = core::signatureFromSigFile(readFile(out / "release.txt.sig"));
    EXPECT_TRUE(signature.value && core::verifyReleaseManifest(testKeyPair().publicKey, *signature.value, text)) << text;
    const core::ManifestParse parse = core::parseReleaseManifest(text);
    EXPECT_TRUE(parse.manifest) << text;
    return parse.manifest.value_or(core::ReleaseManifest{});
}

// Every file of a folder with its bytes.
// Every file under the folder by its path there, with its bytes.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) contents[entry.path().lexically_relative(folder).string()] = readFile(entry.path());
    }
    return contents;
}

std::chrono::year_month_day today() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

class PublishManifest : public ::testing::Test {
protected:
    void SetUp() override { writeSmallRelease(releaseDir()); }
    fs::path releaseDir() const { return temp_.path() / "release"; }
    fs::path out() const { return temp_.path() / "out"; }
    Outcome releaseWith(const std::vector<std::string>& extra, const std::string& key = testKey) {
        std::vector<std::string> arguments = {"release", releaseDir().string(), out().string(), "--key", key,
                                              "--mirror", "http://127.0.0.2/files/"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return publish(arguments);
    }
    Outcome refresh(const std::vector<std::string>& extra, const std::string& key = testKey) {
        std::vector<std::string> arguments = {"refresh", out().string(), "--key", key};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return publish(arguments);
    }
    Outcome verify() { return publish({"verify", out().string(), "--public-key", testPublicKey}); }
    const fs::path& temp() const { return temp_.path(); }

private:
    TempFolder temp_;
};

TEST_F(PublishManifest, NumbersEachReleaseOneAboveTheServedOne) {
    const struct {
        std::vector<std::string> options;
        core::ReleaseNumber release;
    } steps[] = {{{}, 1}, {{}, 2}, {{"--release", "10"}, 10}, {{}, 11}, {{"--release", "11"}, 11}};
    for (const auto& step : steps) {
        const Outcome run = releaseWith(step.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const core::ReleaseManifest manifest = servedManifest(out());
        EXPECT_EQ(manifest.release, step.release);
        // Every release expires unless the publisher says otherwise.
        EXPECT_EQ(manifest.expires, std::chrono::year_month_day(std::chrono::sys_days{today()} + std::chrono::days{90}));
        EXPECT_EQ(manifest.listDigests.at("updatelist.txt"), core::sha256(readFile(out() / "updatelist.txt")));
        EXPECT_EQ(manifest.listDigests.at("serverurl.txt"), core::sha256(readFile(out() / "serverurl.txt")));
        EXPECT_EQ(manifest.listDigests.at("patchlist.txt"), core::sha256(readFile(out() / "patchlist.txt")));
        EXPECT_EQ(manifest.listDigests.size(), 3u);
    }
    EXPECT_NE(releaseWith({"--release", "11"}).err.find("is not above the served release 11"), std::string::npos);
    EXPECT_EQ(verify().status, 0);
}

TEST_F(PublishManifest, RefusesToGuessTheNumberAfterABrokenManifest) {
    ASSERT_EQ(releaseWith({}).status, 0);
    writeFile(out() / "release.txt", "format=1\r\nrelease=x\r\n");
    const std::map<std::string, std::string> before = contentsOf(out());
    const Outcome run = releaseWith({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("give the release number with --release N"), std::string::npos) << run.err;
    EXPECT_EQ(contentsOf(out()), before);
    ASSERT_EQ(releaseWith({"--release", "4"}).status, 0);
    EXPECT_EQ(servedManifest(out()).release, 4u);
}

TEST_F(PublishManifest, ExpiresOnADateOrAfterSomeDays) {
    using namespace std::chrono;
    ASSERT_EQ(releaseWith({"--expires", "2099-12-31"}).status, 0);
    EXPECT_EQ(servedManifest(out()).expires, year_month_day(year{2099}, December, day{31}));
    ASSERT_EQ(releaseWith({"--expires", "30"}).status, 0);
    EXPECT_EQ(servedManifest(out()).expires, year_month_day(sys_days{today()} + days{30}));
    EXPECT_EQ(verify().status, 0);

    // A past date (a typo, as a rule) is refused, dry run or not, and nothing is written;
    // with --force it is taken, with a warning, and the folder no longer verifies.
    const std::map<std::string, std::string> served = contentsOf(out());
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--dry-run"}}) {
        std::vector<std::string> arguments{"--expires", "2020-02-29"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const Outcome refused = releaseWith(arguments);
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.err.find("release 3 would expire on 2020-02-29, a day already past"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_EQ(contentsOf(out()), served);
    }
    const Outcome past = releaseWith({"--expires", "2020-02-29", "--force"});
    ASSERT_EQ(past.status, 0) << past.err;
    EXPECT_NE(past.err.find("warning: release 3 expired on 2020-02-29"), std::string::npos) << past.err;
    const Outcome check = verify();
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("FAIL: release.txt has expired, expires 2020-02-29"), std::string::npos) << check.out;

    for (const std::string bad : {"2020-02-30", "tomorrow", "-1", "", "1e3"}) {
        const Outcome run = releaseWith({"--expires", bad});
        EXPECT_NE(run.status, 0) << bad;
        EXPECT_EQ(servedManifest(out()).release, 3u) << bad;
    }
    for (const std::string bad : {"0", "-2", "x", "1.5"}) EXPECT_EQ(releaseWith({"--release", bad}).status, 2) << bad;
}

TEST_F(PublishManifest, RefreshSignsTheSameFilesAsTheNextRelease) {
    ASSERT_EQ(releaseWith({"--expires", "2020-01-01", "--force"}).status, 0);
    std::map<std::string, std::string> before = contentsOf(out());
    // Refreshed into the past again, it is refused unless forced.
    const Outcome typo = refresh({"--expires", "2020-01-02"});
    EXPECT_EQ(typo.status, 1);
    EXPECT_NE(typo.err.find("release 2 would expire on 2020-01-02, a day already past"), std::string::npos)
        << typo.err;
    EXPECT_EQ(contentsOf(out()), before);
    const Outcome run = refresh({"--expires", "2099-06-30"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("release 1 is now release 2"), std::string::npos) << run.out;
    const core::ReleaseManifest manifest = servedManifest(out());
    EXPECT_EQ(manifest.release, 2u);
    EXPECT_EQ(manifest.expires, std::chrono::year_month_day(std::chrono::year{2099}, std::chrono::June, std::chrono::day{30}));
    std::map<std::string, std::string> after = contentsOf(out());
    for (const char* name : {"release.txt", "release.txt.sig"}) {
        EXPECT_NE(after[name], before[name]) << name;
        before.erase(name);
        after.erase(name);
    }
    EXPECT_EQ(after, before) << "the files and lists stay as they were";
    EXPECT_EQ(verify().status, 0);
    // Without --expires the span stays: signed today to 2099-06-30, so again today to then.
    ASSERT_EQ(refresh({}).status, 0);
    EXPECT_EQ(servedManifest(out()).release, 3u);
    EXPECT_EQ(servedManifest(out()).expires,
              std::chrono::year_month_day(std::chrono::year{2099}, std::chrono::June, std::chrono::day{30}));
    const Outcome forced = refresh({"--expires", "2020-01-02", "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("warning: release 4 expired on 2020-01-02"), std::string::npos) << forced.err;
    EXPECT_EQ(servedManifest(out()).release, 4u);
}

TEST_F(PublishManifest, RefreshSignsNothingThatDoesNotVerify) {
    ASSERT_EQ(releaseWith({}).status, 0);
    const fs::path otherKey = temp() / "other.key";
    ASSERT_EQ(publish({"keygen", otherKey.string()}).status, 0);
    const struct {
        const char* what;
        std::function<void()> damage;
        std::string key;
    } cases[] = {
        {"another key", [] {}, otherKey.string()},
        {"a list changed on the server",
         [&] { writeFile(out() / "serverurl.txt", readFile(out() / "serverurl.txt") + "http://127.0.0.9/x/\r\n"); },
         testKey},
        {"no manifest", [&] { fs::remove(out() / "release.txt"); }, testKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path intact = temp() / "intact";
        fs::copy(out(), intact, fs::copy_options::recursive);
        c.damage();
        const std::map<std::string, std::string> before = contentsOf(out());
        const Outcome run = refresh({"--expires", "10"}, c.key);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("does not verify with this key"), std::string::npos) << run.err;
        EXPECT_EQ(contentsOf(out()), before);
        fs::remove_all(out());
        fs::rename(intact, out());
    }
}

TEST_F(PublishManifest, VerifyHoldsTheListsToTheManifest) {
    ASSERT_EQ(releaseWith({}).status, 0);
    const core::Ed25519KeyPair key = testKeyPair();
    const struct {
        const char* what;
        std::function<void()> damage;
        std::string fault;
    } cases[] = {
        {"no manifest", [&] { fs::remove(out() / "release.txt"); }, "FAIL: release.txt is missing"},
        {"a list's kind of signature on the manifest",
         [&] {
             writeFile(out() / "release.txt.sig",
                       core::base64Encode(core::ed25519Sign(key, readFile(out() / "release.txt"))) + "\r\n");
         },
         "FAIL: release.txt.sig is not a manifest signature of release.txt"},
        {"the mirror list served as the update list",
         [&] {
             fs::copy_file(out() / "serverurl.txt", out() / "updatelist.txt", fs::copy_options::overwrite_existing);
             fs::copy_file(out() / "serverurl.txt.sig", out() / "updatelist.txt.sig",
                           fs::copy_options::overwrite_existing);
         },
         "FAIL: updatelist.txt: 与发布清单的 SHA-256 不符"},
        {"a list the manifest does not name",
         [&] {
             std::string text = readFile(out() / "release.txt");
             text.erase(text.find("serverurl.txt="), 14 + 64 + 2);
             writeFile(out() / "release.txt", text);
             writeFile(out() / "release.txt.sig", core::base64Encode(core::signReleaseManifest(key, text)) + "\r\n");
         },
         "FAIL: serverurl.txt: 发布清单中没有此列表"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path intact = temp() / "intact";
        fs::copy(out(), intact, fs::copy_options::recursive);
        c.damage();
        const Outcome run = verify();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(c.fault), std::string::npos) << run.out;
        fs::remove_all(out());
        fs::rename(intact, out());
    }
    EXPECT_EQ(verify().status, 0);
}

TEST_F(PublishManifest, RefusesLinksAndTheKeyFileInTheRelease) {
    const fs::path key = temp() / "publisher.key";
    fs::copy_file(testKey, key);
    const struct {
        const char* what;
        std::function<void()> make;
        std::string refusal;
    } cases[] = {
        {"a link to a file", [&] { fs::create_symlink("/etc/hostname", releaseDir() / "host.txt"); },
         "host.txt: a symbolic link or junction"},
        {"a link to a folder", [&] { fs::create_directory_symlink(temp(), releaseDir() / "Docs" / "more"); },
         "Docs/more: a symbolic link or junction"},
        {"a dangling link", [&] { fs::create_symlink(temp() / "nowhere", releaseDir() / "gone.dll"); },
         "gone.dll: a symbolic link or junction"},
        {"the key under another name", [&] { fs::create_hard_link(key, releaseDir() / "Skins" / "data.bin"); },
         "Skins/data.bin: the key file itself"},
        {"the key itself in the release", [&] { fs::rename(key, releaseDir() / "publisher.key"); },
         "publisher.key: the key file itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(releaseDir());
        writeSmallRelease(releaseDir());
        if (!fs::exists(key)) fs::copy_file(testKey, key);
        c.make();
        const fs::path keyFile = fs::exists(key) ? key : releaseDir() / "publisher.key";
        writeFile(out() / "updatelist.txt", "the earlier release");
        const Outcome run = releaseWith({}, keyFile.string());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
        EXPECT_EQ(namesIn(out()), std::set<std::string>{"updatelist.txt"});
    }
}

}  // namespace
