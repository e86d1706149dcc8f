/*
 * Tests the commands that make and print keys, and the tool's usage text. Key files are written to
 * temporary folders, read back through the core library and compared with the line the tool
 * printed, so the file and the output check each other. Exit statuses carry a meaning here: 0 for
 * success, 1 when a file cannot be created or used, 2 when the command line itself is wrong.
 */
#include "publish_fixture.h"

#include "core/ed25519.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace publish_test;

TEST(PublishKeygen, WritesAnOwnerOnlySeedAndPrintsItsPublicKey) {
    TempFolder temp;
    const fs::path keyFile = temp.path() / "release.key";
    const Outcome run = publish({"keygen", keyFile.string()});
    ASSERT_EQ(run.status, 0) << run.err;

    struct stat info {};
    ASSERT_EQ(stat(keyFile.c_str(), &info), 0);
    // The mask drops the file type bits. A file created in the usual way under umask 022 would
    // show 0644 and fail.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto seed = core::seedFromKeyFile(readFile(keyFile));
    // Must stop the test on failure, because the next line dereferences the seed.
    ASSERT_TRUE(seed.value) << readFile(keyFile);
    EXPECT_EQ(run.out, "PublicKey=" + core::base64Encode(core::ed25519KeyPair(*seed.value).publicKey) + "\n");
}

// The file in the way is no key at all, so the refusal hangs on its existence and not on its
// content.
TEST(PublishKeygen, NeverOverwritesAKey) {
    TempFolder temp;
    const fs::path keyFile = temp.path() / "release.key";
    writeFile(keyFile, "the key in use\n");
    const Outcome run = publish({"keygen", keyFile.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot create"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(keyFile), "the key in use\n");
}

TEST(PublishKeygen, TwoKeysDiffer) {
    TempFolder temp;
    const Outcome first = publish({"keygen", (temp.path() / "a.key").string()});
    const Outcome second = publish({"keygen", (temp.path() / "b.key").string()});
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    // A generator that gave the same seed twice would print the same line twice.
    EXPECT_NE(first.out, second.out);
}

// pubkey prints again the line keygen printed, for a release key and a root key, and reads
// the file as every command does.
TEST(PublishKeygen, PubkeyPrintsTheLineKeygenPrinted) {
    TempFolder temp;
    for (const std::vector<std::string>& option : std::vector<std::vector<std::string>>{{}, {"--root"}}) {
        // Gives key0 for the release key and key1 for the root key; with one shared name the
        // second keygen would be refused.
        const std::string keyFile = (temp.path() / ("key" + std::to_string(option.size()))).string();
        std::vector<std::string> keygen{"keygen"}, pubkey{"pubkey"};
        // Both lists get the same tail, so the two command lines differ in their first word alone.
        for (std::vector<std::string>* arguments : {&keygen, &pubkey}) {
            arguments->insert(arguments->end(), option.begin(), option.end());
            arguments->push_back(keyFile);
        }
        const Outcome made = publish(keygen);
        ASSERT_EQ(made.status, 0) << made.err;
        const Outcome again = publish(pubkey);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, made.out);
        EXPECT_TRUE(again.out.starts_with(option.empty() ? "PublicKey=" : "RootKey=")) << again.out;
    }
    // A fixed pair catches the case where keygen and pubkey agree with each other on a wrong key.
    const Outcome fixed = publish({"pubkey", testKey});
    EXPECT_EQ(fixed.out, "PublicKey=" + testPublicKey + "\n");

    writeFile(temp.path() / "notes.txt", "no key\n");
    const Outcome notKey = publish({"pubkey", (temp.path() / "notes.txt").string()});
    EXPECT_EQ(notKey.status, 1);
    EXPECT_NE(notKey.err.find("is not a key file"), std::string::npos) << notKey.err;
    EXPECT_EQ(publish({"pubkey", (temp.path() / "missing.key").string()}).status, 1);
    // A missing argument is an error of the command line, hence 2 and not the 1 of a file that
    // cannot be read.
    EXPECT_EQ(publish({"pubkey"}).status, 2);
}

TEST(PublishCommandLine, RefusesWhatIsNoCommand) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"sign"}, {"keygen"}, {"verify", "out"}, {"verify", "out", "--public-key"},
             {"release", "a", "b", "--key", "k", "--mirrors", "http://127.0.0.2/"}, {"help", "sign"},
             {"help", "keygen", "release"}, {"--help", "keygen"}, {"--version"}}) {
        const Outcome run = publish(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
}

// Asked for, the usage goes to the output and the run succeeds: all of it, or one
// command's lines.
TEST(PublishCommandLine, PrintsTheUsageWhenAskedFor) {
    const Outcome all = publish({"help"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    for (const char* command : {"keygen", "pubkey", "keys", "release", "refresh", "verify", "status"}) {
        // The trailing space ends the match at the command's full name, so a longer name cannot
        // stand in for it.
        EXPECT_NE(all.out.find(std::string("  publish ") + command + " "), std::string::npos) << command;
    }
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}}) {
        const Outcome run = publish(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0];
        EXPECT_EQ(run.out, all.out) << arguments[0];
    }

    const Outcome one = publish({"help", "release"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(one.out.starts_with("usage:\n  publish release RELEASE_DIR OUT_DIR")) << one.out;
    EXPECT_NE(one.out.find("--history HISTORY_DIR"), std::string::npos) << one.out;
    // Another command's line here would mean that the whole usage was printed.
    EXPECT_EQ(one.out.find("publish keygen"), std::string::npos) << one.out;
}

}  // namespace
