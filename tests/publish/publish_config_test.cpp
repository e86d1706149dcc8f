/*
 * Runs the publish command's config subcommand in process against a served folder built afresh for
 * each test, and checks the settings text it prints. Printed text goes through readBack(), which
 * parses it with the updater's own reader, so the tests compare what an updater would see.
 * Refusals are checked by exit status, a piece of the error text and empty standard output.
 */
#include "publish_fixture.h"

#include "core/base64.h"
#include "core/ed25519.h"
#include "core/lead_bytes.h"
#include "core/profile_text.h"
#include "core/updater_settings.h"
#include "publish/host_text.h"
#include "publish/release_list.h"

#include <gtest/gtest.h>

namespace {

using namespace publish_test;
// The command, not the namespace of the tool's code.
using publish_test::publish;

// A served folder under keys.txt version 1 of root 1, which lists the test key, and
// release 2 (release 1 signed again under it) signed with that key.
class PublishConfig : public ::testing::Test {
protected:
    // Each step works on what the one before left: release makes the served folder, keys adds
    // keys.txt to it, and refresh signs the release again. A fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        rootPublic_ = keygenRoot("root1.key");
        writeSmallRelease(at("release"));
        const Outcome run = release(at("release"), out());
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(keys("root1.key").status, 0);
        const Outcome refreshed = publish({"refresh", out().string(), "--key", testKey});
        ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    }
    fs::path at(const std::string& name) const { return temp_.path() / name; }
    fs::path out() const { return temp_.path() / "out"; }
    const std::string& rootPublic() const { return rootPublic_; }

    // Cuts the first 8 characters, the length of RootKey=, and the last one: a 44-character key in
    // 53 characters of output gives 53 - 9 = 44. With output shorter than 8 characters substr
    // throws, so a failed keygen can also end the test with an exception.
    std::string keygenRoot(const std::string& name) {
        const Outcome run = publish({"keygen", "--root", at(name).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out.substr(8, run.out.size() - 9);
    }
    // Both names are key files in the temporary folder. An empty newRoot leaves --new-root out, so
    // the keys.txt made hands over to no other root.
    Outcome keys(const std::string& root, const std::string& newRoot = "") {
        std::vector<std::string> arguments = {"keys", out().string(), "--root", at(root).string(), "--release-key",
                                              testPublicKey};
        if (!newRoot.empty()) arguments.insert(arguments.end(), {"--new-root", at(newRoot).string()});
        return publish(arguments);
    }
    // The status is left to the caller, since some tests expect a refusal. The URL is fixed and in
    // lower case; a test of another URL has to call publish() itself.
    Outcome config(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"config", out().string(), "--server-url", "http://127.0.0.1:8080/muralis/"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return publish(arguments);
    }

private:
    TempFolder temp_;
    std::string rootPublic_;
};

// The file as the updater reads it: code page 936, its own lower-casing.
core::UpdaterSettings readBack(const std::string& bytes) {
    const core::ProfileText ini(bytes, core::codePage936LeadBytes);
    return core::readUpdaterSettings(ini, {}, publish::lowerCodePage936);
}

// Empty text fails at the first test. The loop then looks for a bare line feed further up:
// "a\nb\r\n" ends well but fails at index 1. The check for index 0 keeps bytes[at - 1] inside the
// string.
bool everyLineEndsWithCrLf(const std::string& bytes) {
    if (!bytes.ends_with("\r\n")) return false;
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        if (at == 0 || bytes[at - 1] != '\r') return false;
    }
    return true;
}

TEST_F(PublishConfig, WritesWhatTheUpdatersReaderTakesBack) {
    const Outcome run = config({"--root-key", at("root1.key").string(), "--process-name", "主程序Ａ.exe",
                                "--restart-main-program", "--health-check", "30", "--zip-file-name", "Setup.exe"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("[SoftSetInfo]\r\n")) << run.out;
    EXPECT_TRUE(everyLineEndsWithCrLf(run.out)) << run.out;
    // The reader lower-cases names, so Setup.exe comes back as setup.exe and the process name is
    // lower-cased here the same way. PublicKey stays empty because this run names a root instead.
    const core::UpdaterSettings expected{.serverUrl = "http://127.0.0.1:8080/muralis/",
                                         .processName = publish::lowerCodePage936(*publish::toCodePage936("主程序Ａ.exe")),
                                         .updatedRunProcessName = "true",
                                         .updateVisible = "",
                                         .goUrl = "",
                                         .serverUrlFileName = "serverurl.txt",
                                         .zipFileName = "setup.exe",
                                         .updateFileList = "updatelist.txt",
                                         .publicKey = "",
                                         .rootKey = rootPublic(),
                                         .healthCheckSeconds = "30"};
    EXPECT_EQ(readBack(run.out), expected) << run.out;
    // The name read back is already lower-cased, so only the raw output can show that the capital
    // was written as given.
    EXPECT_NE(run.out.find(*publish::toCodePage936("主程序Ａ.exe")), std::string::npos) << "code page 936 bytes";
    // The key it names is one the served folder verifies with.
    EXPECT_EQ(publish({"verify", out().string(), "--root-key", readBack(run.out).rootKey}).status, 0);

    // Given as the RootKey= line's value, the root is the same; a silent run is asked for.
    const Outcome silent = config({"--root-key", rootPublic(), "--silent"});
    ASSERT_EQ(silent.status, 0) << silent.err;
    const core::UpdaterSettings read = readBack(silent.out);
    EXPECT_EQ(read.rootKey, rootPublic());
    EXPECT_EQ(read.updateVisible, "true");
    EXPECT_EQ(read.processName, "");
    EXPECT_EQ(read.updatedRunProcessName, "") << "left out: its default is right";
    EXPECT_EQ(silent.out.find("GoUrl"), std::string::npos);
}

// A key option without a value takes the key from the served folder. For the public key, the bare
// option, no key option and the key spelled out must print identical text.
TEST_F(PublishConfig, TakesTheKeysFromTheServedFolder) {
    const Outcome signer = config({"--public-key"});
    ASSERT_EQ(signer.status, 0) << signer.err;
    EXPECT_EQ(readBack(signer.out).publicKey, testPublicKey);
    EXPECT_EQ(readBack(signer.out).rootKey, "");
    EXPECT_EQ(config({}).out, signer.out) << "PublicKey without a key option";
    EXPECT_EQ(config({"--public-key", testPublicKey}).out, signer.out);

    const Outcome unnamed = config({"--root-key"});
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_NE(unnamed.err.find("hand over to no root"), std::string::npos) << unnamed.err;
    const std::string root2 = keygenRoot("root2.key");
    // The first run, signed by root1, hands over to root2. The second is signed by root2 and names
    // no new root, yet the bare --root-key must still find root2.
    ASSERT_EQ(keys("root1.key", "root2.key").status, 0);
    ASSERT_EQ(keys("root2.key").status, 0);
    const Outcome handedOver = config({"--root-key"});
    ASSERT_EQ(handedOver.status, 0) << handedOver.err;
    EXPECT_EQ(readBack(handedOver.out).rootKey, root2);
}

TEST_F(PublishConfig, RefusesWhatWouldNotWork) {
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string fault;
    };
    // A well-formed key that signed nothing in the folder, so the refusal comes from checking
    // signatures and not from reading the key.
    const std::string otherKey = core::base64Encode(core::ed25519KeyPair(core::ed25519RandomSeed()).publicKey);
    // Status 2 goes with options that clash, lack a partner or are out of range; status 1 with
    // keys that do not fit the folder and a name that cannot be encoded. 86401 is one second more
    // than a day. The dot after \xff ends the hex escape, which would otherwise take in further
    // hex digits.
    const Case cases[] = {
        {{"--public-key", otherKey}, 1, "release.txt.sig is not a manifest signature of release.txt by this public key"},
        {{"--root-key", otherKey}, 1, "keys.txt (version 1) is not signed by the root"},
        {{"--root-key", testPublicKey}, 1, "does not verify as an updater with this configuration checks it"},
        {{"--root-key", "--public-key"}, 2, "exclude each other"},
        {{"--restart-main-program"}, 2, "need --process-name"},
        {{"--process-name", "app.exe", "--health-check", "86401"}, 2, "--health-check takes whole seconds"},
        {{"--process-name", "app\xff.exe"}, 1, "--process-name has a character code page 936 lacks"},
    };
    for (const Case& refused : cases) {
        const Outcome run = config(refused.options);
        EXPECT_EQ(run.status, refused.status) << refused.fault;
        EXPECT_NE(run.err.find(refused.fault), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const Outcome capitals = publish({"config", out().string(), "--server-url", "http://127.0.0.1/Muralis/"});
    EXPECT_EQ(capitals.status, 1);
    EXPECT_NE(capitals.err.find("the updater lower-cases ServerUrl"), std::string::npos) << capitals.err;

    // This comes last because the cases above need keys.txt in place.
    fs::remove(out() / "keys.txt");
    const Outcome unkeyed = config({"--public-key"});
    EXPECT_EQ(unkeyed.status, 1);
    EXPECT_NE(unkeyed.err.find("serves no keys.txt to name its release key"), std::string::npos) << unkeyed.err;
}

// Needs no fixture, as help reads no served folder.
TEST(PublishConfigHelp, IsInTheUsage) {
    const Outcome run = publish({"help", "config"});
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage:\n  publish config OUT_DIR --server-url URL")) << run.out;
}

}  // namespace
