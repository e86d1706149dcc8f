/*
 * Runs the publish tool on temporary folders and checks where it lets a signing key lie. A release
 * is refused when a file in it is a key or holds the signing key's text, while near misses pass. A
 * key file open to other users, or one inside the served folder, stops the run as well. The tests
 * judge by exit status, error text and what is left on disk, so a refusal that had already written
 * something would fail them.
 */
#include "publish_fixture.h"

#include "core/ed25519.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace publish_test;

// The test key's seed as its key file spells it.
std::string testKeyText() {
    // Takes the first line without its line end; a file with no newline gives its whole text.
    std::string text = readFile(testKey);
    return text.substr(0, text.find('\n'));
}

// A copy of the key under any name, or its text inside another file, is never served.
TEST(PublishKey, RefusesCopiesOfAKeyInTheRelease) {
    const std::string keyText = testKeyText();
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string refusal;
    } cases[] = {
        {"a copy of the key", [&](const fs::path& r) { fs::copy_file(testKey, r / "k.key.bak"); },
         "k.key.bak: a key file"},
        {"a copy with CR LF", [&](const fs::path& r) { writeFile(r / "Docs" / "key.txt", keyText + "\r\n"); },
         "Docs/key.txt: a key file"},
        {"another key",
         [](const fs::path& r) { ASSERT_EQ(publish({"keygen", (r / "old.key").string()}).status, 0); },
         "old.key: a key file"},
        {"the key's text in a configuration",
         [&](const fs::path& r) { writeFile(r / "sign.ini", "[sign]\r\nseed=" + keyText + "\r\nuser=me\r\n"); },
         "sign.ini: it holds the text of the signing key"},
        {"the text without its padding, across a block of reading",
         [&](const fs::path& r) {
             // The filler is 65,536 - 20 = 65,516 bytes, so 20 characters of the key lie before
             // the 64 KiB mark and 23 behind it; a search that looked at each block alone would
             // miss them. A 32-byte seed takes 44 base64 characters, and 43 leave off the final =.
             writeFile(r / "data.bin", std::string(64 * 1024 - 20, 'x') + keyText.substr(0, 43) + std::string(500, 'y'));
         },
         "data.bin: it holds the text of the signing key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        writeSmallRelease(temp.path() / "release");
        c.make(temp.path() / "release");
        const Outcome run = release(temp.path() / "release", temp.path() / "out");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(temp.path() / "out"));
    }
}

TEST(PublishKey, TakesFilesThatOnlyLookLikeAKey) {
    const std::string keyText = testKeyText();
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    // 31 bytes in base64, the key's text with one character changed, and its first half.
    writeFile(temp.path() / "release" / "short.txt", core::base64Encode(std::array<std::uint8_t, 31>{}) + "\n");
    std::string changed = keyText;
    // Picks B where the key has A, and A elsewhere, so the character changes whatever the key is.
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    // The x makes it 45 characters; without it the text would still be a 32-byte seed in base64,
    // the shape that the test above sees refused as another key.
    writeFile(temp.path() / "release" / "changed.txt", "x" + changed);
    writeFile(temp.path() / "release" / "half.txt", keyText.substr(0, 22));
    const Outcome run = release(temp.path() / "release", temp.path() / "out");
    EXPECT_EQ(run.status, 0) << run.err;
}

// As ssh: a key that other users of the machine can read is refused, with the command that
// makes it the owner's alone; nothing is written.
TEST(PublishKey, RefusesAKeyFileOthersCanReach) {
    // One extra permission is enough, and write access counts even without read access.
    for (const fs::perms others : {fs::perms::others_read, fs::perms::group_read, fs::perms::group_write}) {
        for (const std::string command : {"release", "refresh"}) {
            // The mode appears in decimal: 0604 is shown as 388.
            SCOPED_TRACE(command + " with mode " + std::to_string(static_cast<unsigned>(fs::perms::owner_read |
                                                                                       fs::perms::owner_write | others)));
            TempFolder temp;
            writeSmallRelease(temp.path() / "release");
            ASSERT_EQ(release(temp.path() / "release", temp.path() / "out").status, 0);
            // The space and the apostrophe force the tool to quote the path in the command it
            // prints.
            const fs::path key = temp.path() / "my key's.key";
            fs::copy_file(testKey, key);
            fs::permissions(key, others, fs::perm_options::add);
            const std::string servedBefore = readFile(temp.path() / "out" / "release.txt");

            const Outcome run =
                command == "release"
                    ? publish({"release", (temp.path() / "release").string(), (temp.path() / "out").string(), "--key",
                               key.string(), "--mirror", "http://127.0.0.2/"})
                    : publish({"refresh", (temp.path() / "out").string(), "--key", key.string()});
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("other users of this machine can reach it"), std::string::npos) << run.err;
            // A shell has no escape inside single quotes, so the apostrophe becomes '\'': close
            // the quote, an escaped apostrophe, open it again.
            EXPECT_NE(run.err.find("chmod 600 '" + temp.path().string() + "/my key'\\''s.key'"), std::string::npos)
                << run.err;
            EXPECT_EQ(readFile(temp.path() / "out" / "release.txt"), servedBefore);
        }
    }
}

TEST(PublishKey, RefreshRefusesAKeyInsideTheServedFolder) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    ASSERT_EQ(release(temp.path() / "release", temp.path() / "out").status, 0);
    fs::copy_file(testKey, temp.path() / "out" / "publisher.key");
    // The served release must stay the same byte for byte, so the refusal has to come before
    // release.txt is signed anew.
    const std::string servedBefore = readFile(temp.path() / "out" / "release.txt");
    const Outcome run = publish({"refresh", (temp.path() / "out").string(), "--key",
                                 (temp.path() / "out" / "publisher.key").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("holds the key file"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(temp.path() / "out" / "release.txt"), servedBefore);
}

}  // namespace
