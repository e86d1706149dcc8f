#include "publish_fixture.h"

#include "core/ed25519.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace publish_test;

// Signs a list as the release would, with the test key, so that only its content is at fault.
void signAgain(const fs::path& list) {
    const auto seed = core::seedFromKeyFile(readFile(testKey));
    const core::Ed25519KeyPair key = core::ed25519KeyPair(*seed.value);
    writeFile(list.string() + ".sig", core::base64Encode(core::ed25519Sign(key, readFile(list))) + "\r\n");
}

class PublishVerify : public ::testing::Test {
protected:
    void SetUp() override {
        writeSmallRelease(temp_.path() / "release");
        ASSERT_EQ(release(temp_.path() / "release", out()).status, 0);
    }
    fs::path out() const { return temp_.path() / "out"; }
    Outcome verify(const std::string& publicKey = testPublicKey) {
        return publish({"verify", out().string(), "--public-key", publicKey});
    }

private:
    TempFolder temp_;
};

TEST_F(PublishVerify, PassesTheFolderAReleaseWrote) {
    const Outcome run = verify();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("updatelist.txt: signed, 4 files match"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serverurl.txt: signed, 2 mirrors"), std::string::npos) << run.out;
}

struct Damage {
    const char* what;
    std::function<void(const fs::path&)> apply;
    std::string fault;  // a part of the output
};

const Damage damages[] = {
    {"a byte of the list changed",
     [](const fs::path& out) {
         std::string list = readFile(out / "updatelist.txt");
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
         writeFile(out / "updatelist.txt", "Main.exe|1,234|\r\n");
         signAgain(out / "updatelist.txt");
     },
     "line 1 (Main.exe|1,234|): no SHA-256"},
    {"a signed line with a short checksum",
     [](const fs::path& out) {
         writeFile(out / "updatelist.txt", "Main.exe|1,234||0be279b0\r\n");
         signAgain(out / "updatelist.txt");
     },
     "line 1 (Main.exe|1,234||0be279b0): 校验值不是64个字符"},
    {"a signed line the updater refuses",
     [](const fs::path& out) {
         writeFile(out / "updatelist.txt", "..\\Main.exe|1,234|\r\n");
         signAgain(out / "updatelist.txt");
     },
     "line 1 (..\\Main.exe|1,234|): 文件名不是单纯的文件名"},
};

TEST_F(PublishVerify, FailsADamagedFolder) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const fs::path copy = out().string() + "-intact";
        fs::copy(out(), copy);
        damage.apply(out());
        const Outcome run = verify();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("FAIL: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(damage.fault), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("NOT verified"), std::string::npos) << run.out;
        fs::remove_all(out());
        fs::rename(copy, out());
    }
}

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

TEST_F(PublishVerify, RefusesAPublicKeyThatIsNoKey) {
    const Outcome run = verify(testPublicKey.substr(1));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the public key is not"), std::string::npos) << run.err;
}

}  // namespace
