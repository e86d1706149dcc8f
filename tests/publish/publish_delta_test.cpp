#include "publish_fixture.h"

#include "core/delta_codec.h"
#include "core/patch_list.h"
#include "publish/release_history.h"
#include "string_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace {

using namespace publish_test;
// The command, not the namespace of the tool's code.
using publish_test::publish;
using namespace string_bytes;

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// Release `version` of a program: the same code with a text changed in one place.
std::string program(int version) {
    std::string bytes = noise(300000, 7);
    bytes.replace(150000, 20, "version " + std::to_string(version) + " of the log text");
    return bytes;
}

// Release `version` of a licence text: compressible (16 letters), a line changed in one place.
std::string licence(int version) {
    std::string bytes = noise(100000, 11);
    for (char& b : bytes) b = static_cast<char>('a' + (static_cast<unsigned char>(b) & 15));
    bytes.replace(50000, 20, "licence version " + std::to_string(version) + "   ");
    return bytes;
}

class PublishDelta : public ::testing::Test {
protected:
    const fs::path& temp() const { return temp_.path(); }
    fs::path releaseDir() const { return temp_.path() / "release"; }
    fs::path out() const { return temp_.path() / "out"; }
    void publishVersion(int version) {
        writeFile(releaseDir() / "app.exe", program(version));
        writeFile(releaseDir() / "Docs" / "readme.txt", std::string(5000, 'r'));
        const Outcome run = release(releaseDir(), out());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    std::vector<core::PatchListRow> rows() const {
        const core::PatchListParse parse = core::parsePatchList(readFile(out() / "patchlist.txt"));
        EXPECT_TRUE(parse.rows) << core::patchListReason(parse.refusal);
        return parse.rows.value_or(std::vector<core::PatchListRow>{});
    }
    const core::PatchListRow* rowFor(const std::string& file, const std::string& base) const {
        static std::vector<core::PatchListRow> kept;
        kept = rows();
        for (const core::PatchListRow& row : kept) {
            if (row.file == file && row.base == (base.empty() ? std::nullopt : std::optional(core::sha256(base))))
                return &row;
        }
        return nullptr;
    }

private:
    TempFolder temp_;
};

TEST_F(PublishDelta, PatchesFromEachOfTheLastThreeReleases) {
    for (int version = 1; version <= 4; ++version) publishVersion(version);
    // Release 4: patches from releases 3, 2 and 1, each a fraction of the file, each
    // turning its base into the served file.
    const std::string served = readFile(out() / "app.exe");
    for (int base = 1; base <= 3; ++base) {
        const core::PatchListRow* row = rowFor("app.exe", program(base));
        ASSERT_TRUE(row) << "no patch from release " << base;
        const std::string patch = readFile(out() / row->servedName);
        EXPECT_EQ(patch.size(), row->size);
        EXPECT_EQ(core::sha256(patch), row->digest);
        EXPECT_LT(patch.size(), 1000u);
        StringSource source(patch);
        StringSink result;
        ASSERT_EQ(core::applyPatch(bytesOf(program(base)), source, served.size(), result), core::DecodeOutcome::done);
        EXPECT_EQ(result.bytes, served);
    }
    EXPECT_EQ(rows().size(), 4u) << "three patches of app.exe (random bytes do not compress), readme.txt compressed";
    // The unchanged file is only compressed; and nothing is patched from itself.
    const core::PatchListRow* readme = rowFor("readme.txt", "");
    ASSERT_TRUE(readme);
    const std::string compressed = readFile(out() / readme->servedName);
    StringSource source(compressed);
    StringSink whole;
    EXPECT_EQ(core::decompressWhole(source, 5000, whole), core::DecodeOutcome::done);
    EXPECT_EQ(whole.bytes, std::string(5000, 'r'));
    EXPECT_EQ(publish({"verify", out().string(), "--public-key", testPublicKey}).status, 0);
}

TEST_F(PublishDelta, HistoryKeepsTheLastThreeReleases) {
    for (int version = 1; version <= 5; ++version) publishVersion(version);
    const fs::path history = publish::defaultHistoryFolder(out());
    EXPECT_EQ(namesIn(history / "releases"), (std::set<std::string>{"3", "4", "5"}));
    // The files of releases 3 to 5: three versions of the program and the one readme.
    EXPECT_EQ(namesIn(history / "files").size(), 4u);
    EXPECT_FALSE(rowFor("app.exe", program(1))) << "release 1 is past the last three";
    EXPECT_TRUE(rowFor("app.exe", program(2)));
}

// A patch that would not be smaller than the whole file is not written, nor a compressed
// file that is not smaller than the plain one.
TEST_F(PublishDelta, NothingThatSavesNoBytes) {
    publishVersion(1);
    EXPECT_FALSE(rowFor("app.exe", "")) << "random bytes do not compress";
    EXPECT_TRUE(rowFor("readme.txt", ""));
    writeFile(releaseDir() / "app.exe", noise(300000, 8));
    ASSERT_EQ(release(releaseDir(), out()).status, 0);
    EXPECT_FALSE(rowFor("app.exe", program(1))) << "a new file shares nothing with the old one";
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(PublishDelta, HistoryWhereTheOptionSays) {
    const std::vector<std::string> common = {"release", releaseDir().string(), out().string(), "--key", testKey,
                                             "--mirror", "http://127.0.0.2/files/"};
    writeFile(releaseDir() / "app.exe", program(1));
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"--history", (temp() / "kept").string()});
    ASSERT_EQ(publish(arguments).status, 0);
    writeFile(releaseDir() / "app.exe", program(2));
    ASSERT_EQ(publish(arguments).status, 0);
    EXPECT_TRUE(rowFor("app.exe", program(1)));
    EXPECT_EQ(namesIn(temp()), (std::set<std::string>{"release", "out", "kept"}));

    for (const fs::path& inside : {out() / "history", releaseDir() / "history", temp()}) {
        std::vector<std::string> refused = common;
        refused.insert(refused.end(), {"--history", inside.string()});
        const Outcome run = publish(refused);
        EXPECT_EQ(run.status, 1) << inside;
        EXPECT_NE(run.err.find("lie one inside the other"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(out() / "history"));
}

// Without --history the history is the user's own, in the data folder, one for each served
// folder: never beside the served folder, where the web server would serve it.
TEST_F(PublishDelta, HistoryByDefaultInTheUsersDataFolderOneForEachServedFolder) {
    publishVersion(1);
    const Outcome second = release(releaseDir(), temp() / "elsewhere" / "out");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(namesIn(temp()), (std::set<std::string>{"release", "out", "elsewhere"}));
    EXPECT_EQ(namesIn(temp() / "elsewhere"), (std::set<std::string>{"out"}));
    const fs::path histories = dataFolder / "publish" / "history";
    const fs::path first = publish::defaultHistoryFolder(out());
    const fs::path other = publish::defaultHistoryFolder(temp() / "elsewhere" / "out");
    EXPECT_EQ(first.parent_path(), histories);
    EXPECT_EQ(other.parent_path(), histories);
    EXPECT_NE(first, other) << "two served folders named out";
    EXPECT_TRUE(first.filename().string().starts_with("out-")) << first;
    for (const fs::path& history : {first, other}) {
        EXPECT_EQ(namesIn(history / "releases"), (std::set<std::string>{"1"})) << history;
    }
    publishVersion(2);
    EXPECT_TRUE(rowFor("app.exe", program(1))) << "the patch made from the default history";
    EXPECT_NE(release(releaseDir(), out()).out.find("history kept in " + first.string()), std::string::npos);

    // Without XDG_DATA_HOME, the data folder is ~/.local/share.
    const std::string home = std::getenv("HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", temp().c_str(), 1);
    const fs::path underHome = publish::defaultHistoryFolder(out());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
    EXPECT_EQ(underHome, temp() / ".local" / "share" / "publish" / "history" / first.filename());
}

// A history an earlier publish kept beside the served folder by default is no longer used,
// nor deleted: the publisher is told where the history is now.
TEST_F(PublishDelta, WarnsOfAnOldHistoryBesideTheServedFolder) {
    writeFile(temp() / "out.history" / "publish-history.txt", "");
    writeFile(temp() / "out.history" / "files" / "kept.txt", "kept");
    writeFile(releaseDir() / "app.exe", program(1));
    const Outcome run = release(releaseDir(), out());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("out.history is the history of an earlier publish beside the served folder"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("now kept in " + publish::defaultHistoryFolder(out()).string()), std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(temp() / "out.history" / "files" / "kept.txt"), "kept");
    const Outcome named = publish({"release", releaseDir().string(), out().string(), "--key", testKey, "--mirror",
                                   "http://127.0.0.2/files/", "--history", (temp() / "out.history").string()});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err.find("warning"), std::string::npos) << named.err;
}

// The history deletes what it no longer needs: it takes no folder it did not make, and in
// its own deletes only names it wrote.
TEST_F(PublishDelta, HistoryTakesNoFolderItDidNotMakeAndDeletesOnlyItsOwnNames) {
    const fs::path kept = temp() / "kept";
    writeFile(kept / "files" / "thesis.txt", "years of work");
    writeFile(kept / "compressed" / "notes.txt", "notes");
    writeFile(releaseDir() / "app.exe", program(1));
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> arguments = {"release", releaseDir().string(), out().string(), "--key", testKey,
                                              "--mirror", "http://127.0.0.2/files/", "--history", kept.string()};
        if (dryRun) arguments.push_back("--dry-run");
        const Outcome run = publish(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("was not made by publish (it has no publish-history.txt)"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_EQ(readFile(kept / "files" / "thesis.txt"), "years of work");
    EXPECT_EQ(readFile(kept / "compressed" / "notes.txt"), "notes");

    // Its own folder, with files it did not write dropped in: they stay through releases
    // that drop every file of release 1.
    publishVersion(1);
    const fs::path history = publish::defaultHistoryFolder(out());
    const std::string upper = core::sha256Hex(core::sha256("other"));
    std::string upperCase = upper;
    for (char& c : upperCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<fs::path> dropped = {history / "files" / "thesis.txt", history / "compressed" / "notes.txt",
                                           history / "compressed" / upper, history / "files" / upperCase};
    for (const fs::path& file : dropped) writeFile(file, "keep me");
    for (int version = 2; version <= 5; ++version) publishVersion(version);
    for (const fs::path& file : dropped) EXPECT_EQ(readFile(file), "keep me") << file;
    EXPECT_FALSE(fs::exists(history / "files" / core::sha256Hex(core::sha256(program(1)))));
}

// Whoever can write the history must not get bytes served and signed: a kept base is
// hashed before a patch is made from it, and a kept compressed copy is checked before it is
// served again.
TEST_F(PublishDelta, HistoryFilesAreCheckedBeforeUse) {
    publishVersion(1);
    const fs::path history = publish::defaultHistoryFolder(out());
    const std::string readme(5000, 'r');
    const fs::path keptBase = history / "files" / core::sha256Hex(core::sha256(program(1)));
    const fs::path keptCompressed = history / "compressed" / (core::sha256Hex(core::sha256(readme)) + ".zst");
    ASSERT_TRUE(fs::exists(keptBase));
    ASSERT_TRUE(fs::exists(keptCompressed));
    writeFile(keptBase, program(9));
    writeFile(keptCompressed, "not the readme");

    publishVersion(2);
    EXPECT_FALSE(rowFor("app.exe", program(1))) << "a patch from bytes that are not release 1's";
    const core::PatchListRow* compressed = rowFor("readme.txt", "");
    ASSERT_TRUE(compressed);
    const std::string served = readFile(out() / compressed->servedName);
    StringSource source(served);
    StringSink whole;
    EXPECT_EQ(core::decompressWhole(source, readme.size(), whole), core::DecodeOutcome::done);
    EXPECT_EQ(whole.bytes, readme);
    EXPECT_EQ(readFile(keptCompressed), served) << "made again in the history";
    EXPECT_EQ(readFile(history / "files" / core::sha256Hex(core::sha256(program(2)))), program(2));
}

TEST_F(PublishDelta, ReservesItsNamesInTheFlatFolder) {
    for (const char* name : {"patchlist.txt", "PatchList.txt.sig", "Delta"}) {
        fs::remove_all(releaseDir());
        writeFile(releaseDir() / "sub" / name, "x");
        const Outcome run = release(releaseDir(), out());
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_NE(run.err.find("its lower-case name is that of the"), std::string::npos) << run.err;
    }
}

}  // namespace

namespace {

// Two files of equal bytes under two names (a licence at the top and in Docs): each is
// listed, both share one compressed body and, when they change alike, one patch.
TEST_F(PublishDelta, EqualFilesShareOneBodyAndOnePatch) {
    for (int version = 1; version <= 2; ++version) {
        writeFile(releaseDir() / "LICENSE.txt", licence(version));
        writeFile(releaseDir() / "Docs" / "COPYING.txt", licence(version));
        const Outcome run = release(releaseDir(), out());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string list = readFile(out() / "updatelist.txt");
    for (const char* name : {"LICENSE.txt|", "COPYING.txt|"}) EXPECT_NE(list.find(name), std::string::npos) << list;
    EXPECT_EQ(readFile(out() / "license.txt"), licence(2));
    EXPECT_EQ(readFile(out() / "copying.txt"), licence(2));

    std::set<std::string> served;
    for (const std::string& base : {std::string(), licence(1)}) {
        const core::PatchListRow* top = rowFor("license.txt", base);
        ASSERT_TRUE(top) << (base.empty() ? "no compressed body" : "no patch");
        const core::PatchListRow shared = *top;
        const core::PatchListRow* docs = rowFor("copying.txt", base);
        ASSERT_TRUE(docs) << (base.empty() ? "no compressed body" : "no patch");
        EXPECT_EQ(docs->servedName, shared.servedName);
        EXPECT_EQ(docs->digest, shared.digest);
        const std::string body = readFile(out() / shared.servedName);
        EXPECT_EQ(core::sha256(body), shared.digest);
        StringSource source(body);
        StringSink result;
        const core::DecodeOutcome outcome = base.empty()
                                                ? core::decompressWhole(source, licence(2).size(), result)
                                                : core::applyPatch(bytesOf(base), source, licence(2).size(), result);
        ASSERT_EQ(outcome, core::DecodeOutcome::done);
        EXPECT_EQ(result.bytes, licence(2));
        served.insert(shared.servedName.substr(shared.servedName.find('/') + 1));
    }
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(namesIn(out() / "delta"), served) << "one body and one patch for both";
    EXPECT_EQ(publish({"verify", out().string(), "--public-key", testPublicKey}).status, 0);
}

}  // namespace

namespace {

// The summary's figures against the bytes served: an updater at each of the last three
// releases downloads its patch of the changed program and the new file compressed, and
// nothing of the unchanged readme; one without a key downloads both plain.
TEST_F(PublishDelta, SummaryCountsTheBytesEachUpdaterDownloads) {
    for (int version = 1; version <= 4; ++version) publishVersion(version);
    writeFile(releaseDir() / "app.exe", program(5));
    writeFile(releaseDir() / "New.txt", std::string(8000, 'n'));
    const Outcome run = release(releaseDir(), out());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(program(5).size() + 8000, 308005u);
    const core::PatchListRow* added = rowFor("new.txt", "");
    ASSERT_TRUE(added);
    const std::uint64_t compressed = fs::file_size(out() / added->servedName);
    for (int from = 4; from >= 2; --from) {
        const core::PatchListRow* patch = rowFor("app.exe", program(from));
        ASSERT_TRUE(patch) << from;
        const std::uint64_t withKey = fs::file_size(out() / patch->servedName) + compressed;
        ASSERT_LT(withKey, 1000u);
        const std::string line = "an updater at release " + std::to_string(from) + " downloads " +
                                 std::to_string(withKey) + " bytes with patches and compressed files, 308,005 bytes " +
                                 "without a key\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    EXPECT_EQ(run.out.find("an updater at release 1 "), std::string::npos) << "past the last three: " << run.out;
    EXPECT_NE(run.out.find("an updater without a key at the previous release downloads 308,005 bytes"),
              std::string::npos)
        << run.out;
}

}  // namespace
