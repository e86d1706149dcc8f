#include "loopback_servers.h"
#include "build_paths.h"
#include "publisher_folder.h"
#include "sleeping_probe.h"
#include "updater_run.h"

#include "core/release_keys.h"
#include "core/release_manifest.h"
#include "core/rollout.h"
#include "core/sha256.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The updater against a release made by publish.exe of the same build and served by nginx,
// as a publisher would put it on the web: the lists signed, every file listed with its
// SHA-256.
namespace {

namespace servers = loopback_servers;
using e2e::UpdaterFolder;
using e2e::ReleaseFile;
using e2e::UpdaterRun;
using e2e::kRelease;
using e2e::noise;

const std::string& releaseBytes(const char* path) {
    for (const ReleaseFile& file : kRelease)
        if (std::string(file.path) == path) return file.bytes;
    throw std::invalid_argument(path);
}

// A folder of nginx's document root, reached both at the main address and at the mirror's.
class ServedFolder {
public:
    explicit ServedFolder(std::string name) : name_(std::move(name)) {}

    std::filesystem::path path() const { return servers::documentRoot() / name_; }
    std::string mainUrl() const { return servers::nginxUrl() + name_ + "/"; }
    std::string mirrorUrl() const { return servers::mirrorUrl() + name_ + "/"; }

    std::optional<std::string> read(const std::string& file) const { return servers::servedFile(name_ + "/" + file); }
    void write(const std::string& file, const std::string& bytes) const {
        servers::serveFile(name_ + "/" + file, bytes, std::chrono::system_clock::now());
    }
    void remove(const std::string& file) const { std::filesystem::remove(path() / file); }

    // The access log's lines of requests for the file, with today's date query.
    std::vector<std::string> requestsOf(const std::string& file) const {
        return servers::requestsHolding("\"GET /" + name_ + "/" + file + e2e::todayQuery() + " ");
    }
    // Whether anything under this folder was asked for by that name, whatever the query.
    bool asked(const std::string& file) const { return !servers::requestsHolding("/" + name_ + "/" + file).empty(); }

private:
    std::string name_;
};

// The release published by publish.exe (a fresh key each time) into a served folder of its
// own, which is both the main server of the lists and, on port 80 of the second loopback
// address, the release's one mirror.
class PublishedRelease : public testing::Test {
protected:
    void SetUp() override {
        for (const ReleaseFile& file : kRelease) publisher_.addToRelease(file.path, file.bytes);
        const e2e::ConsoleRun published = publisher_.release(served_.path(), {served_.mirrorUrl()});
        ASSERT_EQ(published.exitCode, 0u) << published.output;
    }

    std::string config(bool withKey) const {
        std::string lines = "ServerUrl=" + served_.mainUrl() +
                            "\r\nServerUrlFileName=ServerUrl.txt\r\nUpdateFileList=UpdateList.txt\r\n"
                            "UpdateVisible=true\r\n";
        if (withKey) lines += publisher_.publicKeyLine() + "\r\n";
        return lines;
    }

    static std::string nextFolderName() {
        static int published = 0;
        return "release" + std::to_string(++published);
    }

    e2e::PublisherFolder publisher_;
    const ServedFolder served_{nextFolderName()};
};

TEST_F(PublishedRelease, SignedReleaseInstallsEveryFileAndSkipsOnlyWhatMatchesSizeAndHash) {
    const std::vector<std::string> served = {"blue.bmp",           "data.bin",       "readme.txt",
                                             "serverurl.txt",      "serverurl.txt.sig", "updatelist.txt",
                                             "updatelist.txt.sig", "release.txt",    "release.txt.sig"};
    for (const std::string& name : served) EXPECT_TRUE(served_.read(name)) << "publish wrote " << name;
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    folder.write("data.bin", releaseBytes("data.bin"));
    folder.write("readme.txt", "version 1\r\n");  // the new one's size, other bytes
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    for (const wchar_t* line : {L"-->blue.bmp校验成功. ", L"data.bin不需要更新...", L"-->readme.txt校验成功. ",
                                L"程序更新成功..."})
        EXPECT_TRUE(run.logHas(line)) << line << run.logText();
    for (const ReleaseFile& file : kRelease) EXPECT_EQ(folder.read(file.path), file.bytes) << file.path;
    EXPECT_FALSE(served_.asked("data.bin")) << "a file that matches its size and hash is not fetched";
    for (const std::string list : {"serverurl.txt", "updatelist.txt"}) {
        EXPECT_EQ(folder.read(list), served_.read(list)) << "the verified " << list << " is in place";
        for (const std::string& name : {list, list + ".sig"}) {
            const std::vector<std::string> requests = served_.requestsOf(name);
            ASSERT_EQ(requests.size(), 1u) << name << " asked for once from the main server, with the date query";
            EXPECT_NE(requests[0].find(" 200 "), std::string::npos) << requests[0];
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Update")) << "the download folder goes at the close";
}

// A mirror that serves other bytes of the listed size: only the listed hash tells them
// apart, with signed lists and without a key.
class SwappedFile : public PublishedRelease, public testing::WithParamInterface<bool> {};

TEST_P(SwappedFile, IsRefusedAndNothingOfTheReleaseIsInstalled) {
    const bool withKey = GetParam();
    served_.write("readme.txt", "version 3\r\n");
    const std::string installed = "old readme";
    UpdaterFolder folder;
    folder.writeConfig(config(withKey));
    folder.write("readme.txt", installed);
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    for (const wchar_t* line : {L"-->blue.bmp校验成功. ", L"-->data.bin校验成功. ", L"-->readme.txt校验失败.",
                                L"更新站点繁忙请稍候再进行更新..."})
        EXPECT_TRUE(run.logHas(line)) << line << run.logText();
    EXPECT_FALSE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("readme.txt"), installed);
    EXPECT_EQ(served_.requestsOf("readme.txt").size(), 1u) << "the swapped file was fetched and refused";
    EXPECT_FALSE(run.logHas(L"正在安装更新文件...")) << run.logText();
    EXPECT_FALSE(folder.read("Skins\\Blue.BMP")) << "the files that arrived before it stay out too";
    EXPECT_FALSE(folder.read("data.bin"));
    for (const std::string list : {"serverurl.txt", "updatelist.txt"}) {
        EXPECT_EQ(folder.read(list), served_.read(list)) << list;
        EXPECT_EQ(served_.asked(list + ".sig"), withKey) << "a signature is asked for only with a key: " << list;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SwappedFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Signed" : "WithoutKey"; });

// A release that also replaces the main program, which is running when the update comes.
// Its capital letter puts it first in the list (byte order), before every other file.
class ReleaseWithMainProgram : public PublishedRelease {
protected:
    void SetUp() override {
        publisher_.addToRelease("Main.exe", noise(4000, 3));
        PublishedRelease::SetUp();
    }
};

TEST_F(ReleaseWithMainProgram, SecondFileWithTheWrongHashInstallsNothingAndNeverEndsTheMainProgram) {
    // The listed size with other bytes: only its hash gives it away.
    served_.write("blue.bmp", noise(2000, 9));
    UpdaterFolder folder;
    folder.writeConfig(config(true) + "ProcessName=main.exe\r\n");
    const std::filesystem::path mainProgram = folder.path() / L"main.exe";
    std::filesystem::copy_file(e2e::builtTaskProbe(), mainProgram);
    const std::string installedMain = folder.read("main.exe").value();
    e2e::SleepingProbe running(mainProgram);
    ASSERT_TRUE(running.started());
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    for (const wchar_t* line : {L"main.exe正在更新...", L"-->main.exe校验成功. ", L"-->blue.bmp校验失败.",
                                L"更新站点繁忙请稍候再进行更新..."})
        EXPECT_TRUE(run.logHas(line)) << line << run.logText();
    EXPECT_FALSE(run.logHas(L"正在安装更新文件...")) << run.logText();
    EXPECT_TRUE(running.running()) << "the main program was never ended";
    EXPECT_EQ(folder.read("main.exe"), installedMain) << "the file that arrived before it stays out";
    EXPECT_FALSE(folder.read("Skins\\Blue.BMP"));
    EXPECT_FALSE(served_.asked("data.bin")) << "the run ended at the refused file";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Update")) << "the download folder goes at the close";
}

// A release with a file two folders deep, neither of them in the program folder yet.
class ReleaseWithNestedFolders : public PublishedRelease {
protected:
    void SetUp() override {
        publisher_.addToRelease("data\\sub\\plugin.dll", noise(3000, 5));
        PublishedRelease::SetUp();
    }
};

TEST_F(ReleaseWithNestedFolders, FileTwoNewFoldersDeepIsInstalledWithItsFolders) {
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    EXPECT_TRUE(run.logHas(L"-->plugin.dll校验成功. ")) << run.logText();
    EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("data\\sub\\plugin.dll"), noise(3000, 5));
    for (const ReleaseFile& file : kRelease) EXPECT_EQ(folder.read(file.path), file.bytes) << file.path;
}

// What happens to the served lists on their way, and the list the updater is to refuse for it.
struct ListFault {
    const char* name;
    void (*apply)(const ServedFolder& served);
    const char* refusedList;
    const wchar_t* line;  // the whole log line, where the reason is fixed; else only its start
};

std::ostream& operator<<(std::ostream& out, const ListFault& fault) { return out << fault.name; }

const ListFault kListFaults[] = {
    {"UpdateListChangedByOneByte",
     [](const ServedFolder& served) {
         // The last digit of the first line's hash, so the list still reads as a list.
         std::string list = served.read("updatelist.txt").value();
         char& digit = list[list.find("\r\n") - 1];
         digit = digit == '0' ? '1' : '0';
         served.write("updatelist.txt", list);
     },
     "updatelist.txt", nullptr},
    {"UpdateListSignatureMissing", [](const ServedFolder& served) { served.remove("updatelist.txt.sig"); },
     "updatelist.txt", L"updatelist.txt签名验证失败(缺少签名文件)."},
    {"UpdateListWithTheMirrorListsSignature",
     [](const ServedFolder& served) { served.write("updatelist.txt.sig", served.read("serverurl.txt.sig").value()); },
     "updatelist.txt", nullptr},
    {"MirrorListWithAnAddedMirror",
     [](const ServedFolder& served) {
         served.write("serverurl.txt", served.read("serverurl.txt").value() + "http://127.0.0.1:9/\r\n");
     },
     "serverurl.txt", nullptr},
};

class RefusedList : public PublishedRelease, public testing::WithParamInterface<ListFault> {};

TEST_P(RefusedList, EndsTheRunWithEveryListOnDiskAsItWasAndNoFileFetched) {
    const ListFault& fault = GetParam();
    fault.apply(served_);
    const std::string oldMirrors = "http://127.0.0.1:9/old/\r\n";
    const std::string oldList = "readme.txt|10|\r\n";
    const std::string installed = "old readme";
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    folder.write("serverurl.txt", oldMirrors);
    folder.write("updatelist.txt", oldList);
    folder.write("readme.txt", installed);
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(30000)) << run.logText();

    const std::optional<std::wstring> refusal = run.logLineStarting(winui::wideFromAnsi(fault.refusedList) + L"签名验证失败(");
    ASSERT_TRUE(refusal) << run.logText();
    if (fault.line) {
        EXPECT_EQ(*refusal, fault.line) << run.logText();
    }
    EXPECT_FALSE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("serverurl.txt"), oldMirrors);
    EXPECT_EQ(folder.read("updatelist.txt"), oldList);
    EXPECT_EQ(folder.read("readme.txt"), installed);
    for (const ReleaseFile& file : kRelease) EXPECT_FALSE(served_.asked(file.served)) << file.served;
}

INSTANTIATE_TEST_SUITE_P(Served, RefusedList, testing::ValuesIn(kListFaults),
                         [](const testing::TestParamInfo<ListFault>& info) { return info.param.name; });

// With a key, the signature vouches for the list and the hash for each file: a line the
// publisher signed without a hash is refused, not fetched on its size alone.
TEST_F(PublishedRelease, SignedLineWithoutHashIsRefused) {
    std::string list = served_.read("updatelist.txt").value();
    const std::size_t lineEnd = list.find("\r\n");
    const std::size_t hashField = list.rfind('|', lineEnd);
    list.erase(hashField, lineEnd - hashField);  // "Blue.BMP|2,000|Skins\", as lists were before hashes
    served_.write("updatelist.txt", list);
    served_.write("updatelist.txt.sig", publisher_.signatureFile(list));
    // The manifest names the list as now served, as publish would have written it.
    core::ReleaseManifest manifest = core::parseReleaseManifest(served_.read("release.txt").value()).manifest.value();
    manifest.listDigests["updatelist.txt"] = core::sha256(list);
    const std::string manifestText = core::releaseManifestText(manifest);
    served_.write("release.txt", manifestText);
    served_.write("release.txt.sig", publisher_.manifestSignatureFile(manifestText));
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(30000)) << run.logText();

    EXPECT_TRUE(run.logLineStarting(L"-->更新列表中的条目无效(")) << run.logText();
    EXPECT_FALSE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("updatelist.txt"), list) << "the list verified, so it is in place";
    EXPECT_FALSE(served_.asked("blue.bmp"));
    EXPECT_FALSE(folder.read("Skins\\Blue.BMP"));
}

// A release served again after a higher one was installed: whoever serves it, with its
// valid signatures, cannot take the program folder back.
TEST_F(PublishedRelease, OlderReleaseServedAgainIsRefusedAndTheNewerStays) {
    const std::filesystem::path releaseOne = served_.path().string() + "-release1";
    std::filesystem::copy(served_.path(), releaseOne, std::filesystem::copy_options::recursive);
    publisher_.addToRelease("readme.txt", "version 3\r\n");
    const e2e::ConsoleRun second = publisher_.release(served_.path(), {served_.mirrorUrl()});
    ASSERT_EQ(second.exitCode, 0u) << second.output;
    ASSERT_NE(second.output.find("published release 2"), std::string::npos) << second.output;

    UpdaterFolder folder;
    folder.writeConfig(config(true));
    {
        UpdaterRun run(folder);
        ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();
        ASSERT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
    }
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n");
    EXPECT_EQ(folder.read("InstalledRelease.txt"), "2\r\n");

    for (const char* name : {"release.txt", "release.txt.sig", "serverurl.txt", "serverurl.txt.sig", "updatelist.txt",
                             "updatelist.txt.sig", "readme.txt"}) {
        std::ifstream file(releaseOne / name, std::ios::binary);
        served_.write(name, std::string(std::istreambuf_iterator<char>(file), {}));
    }
    std::filesystem::remove_all(releaseOne);
    UpdaterRun replay(folder);
    ASSERT_TRUE(replay.watchUntilExit(30000)) << replay.logText();
    EXPECT_TRUE(replay.logHas(L"发布版本1低于已安装的版本2,拒绝降级.")) << replay.logText();
    EXPECT_FALSE(replay.logHas(L"程序更新成功...")) << replay.logText();
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n") << "the files stay at release 2";
    EXPECT_EQ(folder.read("InstalledRelease.txt"), "2\r\n");
    EXPECT_EQ(served_.requestsOf("updatelist.txt").size(), 1u) << "no list is fetched after the refusal";
}

TEST_F(PublishedRelease, ExpiredReleaseIsRefused) {
    const e2e::ConsoleRun expired =
        publisher_.release(served_.path(), {served_.mirrorUrl()}, {L"--expires", L"2020-01-31", L"--force"});
    ASSERT_EQ(expired.exitCode, 0u) << expired.output;
    EXPECT_NE(expired.output.find("expired on 2020-01-31"), std::string::npos) << expired.output;
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(30000)) << run.logText();
    EXPECT_TRUE(run.logHas(L"发布版本2的有效期至2020-01-31,已过期.")) << run.logText();
    EXPECT_FALSE(run.logHas(L"程序更新成功...")) << run.logText();
    for (const ReleaseFile& file : kRelease) EXPECT_FALSE(folder.read(file.path)) << file.path;
    EXPECT_TRUE(served_.requestsOf("updatelist.txt").empty()) << "no list is fetched after the refusal";
}

// A deployment whose updaters trust an offline root: the root names the release keys in
// the served keys files, and replaces them (or itself) by a new version.
class RootedRelease : public PublishedRelease {
protected:
    std::filesystem::path keyPath(const wchar_t* name) const { return publisher_.path() / name; }
    // A new key in the publisher's folder; its public half in base64.
    std::wstring newKey(const wchar_t* name, bool root = false) const {
        const std::string line = publisher_.keygen(keyPath(name), root);
        return winui::wideFromAnsi(line.substr(line.find('=') + 1));
    }
    // The root the updaters trust, "RootKey=..." of their configuration.
    void newTrustedRoot(const wchar_t* name) {
        const std::string line = publisher_.keygen(keyPath(name), true);
        rootKeyLine_ = line;
    }
    void keys(const wchar_t* root, const std::wstring& releaseKey, const wchar_t* newRoot = nullptr) const {
        std::vector<std::wstring> arguments{L"keys", served_.path().wstring(), L"--root", keyPath(root).wstring(),
                                            L"--release-key", releaseKey};
        if (newRoot) arguments.insert(arguments.end(), {L"--new-root", keyPath(newRoot).wstring()});
        const e2e::ConsoleRun run = publisher_.publish(arguments);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    std::string rootedConfig() const { return config(false) + rootKeyLine_ + "\r\n"; }
    std::wstring keyA() const {
        return winui::wideFromAnsi(publisher_.publicKeyLine().substr(std::string("PublicKey=").size()));
    }
    // One run of the updater to its end; its log.
    static std::vector<std::wstring> update(const UpdaterFolder& folder) {
        UpdaterRun run(folder);
        EXPECT_TRUE(run.watchUntilExit(60000)) << run.logText();
        return run.log();
    }
    static bool has(const std::vector<std::wstring>& log, const std::wstring& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    static std::wstring text(const std::vector<std::wstring>& log) {
        std::wstring all;
        for (const std::wstring& line : log) all += line + L"\n";
        return all;
    }

    std::string rootKeyLine_;
};

TEST_F(RootedRelease, ReleaseKeyReplacedAfterALeak) {
    newTrustedRoot(L"root.key");
    keys(L"root.key", keyA());
    UpdaterFolder folder;
    folder.writeConfig(rootedConfig());
    std::vector<std::wstring> log = update(folder);
    ASSERT_TRUE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(folder.read("readme.txt"), "version 2\r\n");

    // The thief holds key A: the highest number there is, and a client takes it.
    publisher_.addToRelease("readme.txt", "the thief's\r\n");
    const e2e::ConsoleRun stolen =
        publisher_.release(served_.path(), {served_.mirrorUrl()}, {L"--release", L"999999999999999998"});
    ASSERT_EQ(stolen.exitCode, 0u) << stolen.output;
    const std::filesystem::path thief = served_.path().string() + "-thief";
    std::filesystem::copy(served_.path(), thief, std::filesystem::copy_options::recursive);
    log = update(folder);
    ASSERT_TRUE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(folder.read("readme.txt"), "the thief's\r\n");

    // The publisher names key B alone in keys version 2 and publishes release 2 with it.
    const std::wstring keyB = newKey(L"b.key");
    keys(L"root.key", keyB);
    publisher_.addToRelease("readme.txt", "version 3\r\n");
    const e2e::ConsoleRun withA = publisher_.release(served_.path(), {served_.mirrorUrl()}, {L"--release", L"2"});
    EXPECT_NE(withA.exitCode, 0u) << "publish signs nothing with a key the keys file no longer lists";
    const e2e::ConsoleRun second =
        publisher_.releaseSignedWith(keyPath(L"b.key"), served_.path(), {served_.mirrorUrl()}, {L"--release", L"2"});
    ASSERT_EQ(second.exitCode, 0u) << second.output;
    log = update(folder);
    ASSERT_TRUE(has(log, L"密钥文件验证成功,密钥版本:2")) << text(log);
    ASSERT_TRUE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n");
    EXPECT_EQ(folder.read("InstalledRelease.txt"), "2\r\n");

    // The thief serves his release signed with A again, beside the publisher's keys file.
    for (const char* name : {"release.txt", "release.txt.sig", "serverurl.txt", "serverurl.txt.sig", "updatelist.txt",
                             "updatelist.txt.sig", "readme.txt"}) {
        std::ifstream file(thief / name, std::ios::binary);
        served_.write(name, std::string(std::istreambuf_iterator<char>(file), {}));
    }
    std::filesystem::remove_all(thief);
    log = update(folder);
    EXPECT_TRUE(has(log, L"release.txt签名验证失败(签名密钥不在密钥文件版本2所列的发布密钥中).")) << text(log);
    EXPECT_FALSE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n");
}

TEST_F(RootedRelease, RootRotatedTwiceReachesAClientThatSawTheFirstVersion) {
    newTrustedRoot(L"root1.key");
    const std::wstring secondRoot = newKey(L"root2.key", true);
    const std::wstring thirdRoot = newKey(L"root3.key", true);
    keys(L"root1.key", keyA());
    UpdaterFolder folder;
    folder.writeConfig(rootedConfig());
    std::vector<std::wstring> log = update(folder);
    ASSERT_TRUE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(folder.read("TrustedKeys.txt"), "version=1\r\n");

    keys(L"root1.key", keyA(), L"root2.key");
    keys(L"root2.key", keyA(), L"root3.key");
    publisher_.addToRelease("readme.txt", "version 3\r\n");
    const e2e::ConsoleRun next = publisher_.release(served_.path(), {served_.mirrorUrl()});
    ASSERT_EQ(next.exitCode, 0u) << next.output;
    log = update(folder);
    ASSERT_TRUE(has(log, L"密钥文件验证成功,密钥版本:3")) << text(log);
    ASSERT_TRUE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n");
    const std::optional<core::KeysRecord> record = core::parseKeysRecord(folder.read("TrustedKeys.txt").value_or(""));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, 3u);
    EXPECT_EQ(record->installed, 3u);
    ASSERT_TRUE(record->root);
    EXPECT_EQ(winui::wideFromAnsi(core::base64Encode(*record->root)), thirdRoot);

    // A new installation configured with the second root, never trusting the first.
    UpdaterFolder fresh;
    fresh.writeConfig(config(false) + "RootKey=" + winui::ansiFromWide(secondRoot) + "\r\n");
    log = update(fresh);
    ASSERT_TRUE(has(log, L"密钥文件验证成功,密钥版本:3")) << text(log);
    ASSERT_TRUE(has(log, L"程序更新成功...")) << text(log);
    EXPECT_EQ(fresh.read("readme.txt"), "version 3\r\n");
}

TEST_F(PublishedRelease, MachineOutsideARolloutWaitsUntilItIsRaised) {
    publisher_.addToRelease("readme.txt", "version 3\r\n");
    const e2e::ConsoleRun staged = publisher_.release(served_.path(), {served_.mirrorUrl()}, {L"--rollout", L"1"});
    ASSERT_EQ(staged.exitCode, 0u) << staged.output;
    // A machine number the draw leaves outside 1 % of release 2.
    const core::ManifestParse manifest = core::parseReleaseManifest(served_.read("release.txt").value_or(""));
    ASSERT_TRUE(manifest.manifest);
    core::MachineNumber outside = 1;
    while (core::rolloutTakes(outside, *manifest.manifest)) ++outside;
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    folder.write("MachineNumber.txt", core::machineNumberText(outside) + "\r\n");
    folder.write("readme.txt", "version 1\r\n");
    {
        UpdaterRun run(folder);
        ASSERT_TRUE(run.watchUntilExit(30000)) << run.logText();
        EXPECT_TRUE(run.logHas(L"发布版本2正在分批发布,本机稍后更新.")) << run.logText();
        EXPECT_FALSE(run.logHas(L"程序更新成功...")) << run.logText();
        EXPECT_EQ(run.program().waitForExit(0), std::optional<DWORD>(2)) << "held back, no failure";
    }
    EXPECT_EQ(folder.read("readme.txt"), "version 1\r\n");
    EXPECT_FALSE(folder.read("InstalledRelease.txt")) << "nothing recorded";
    EXPECT_TRUE(served_.requestsOf("updatelist.txt").empty()) << "nothing fetched after the manifest";

    const e2e::ConsoleRun raised = publisher_.publish({L"refresh", served_.path().wstring(), L"--key",
                                                       publisher_.keyFile().wstring(), L"--rollout", L"100"});
    ASSERT_EQ(raised.exitCode, 0u) << raised.output;
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();
    EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(run.program().waitForExit(0), std::optional<DWORD>(0)) << "updated";
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n");
    EXPECT_EQ(folder.read("InstalledRelease.txt"), "3\r\n");
}

// As ssh: a key file that other accounts can read is refused, with the icacls line that
// makes it the owner's alone, and nothing is published.
TEST_F(PublishedRelease, KeyFileOthersCanReadIsRefused) {
    const std::filesystem::path key = publisher_.keyFile();
    std::string bytes;
    {
        std::ifstream in(key, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Written anew without keygen's owner-only access list: the folder's defaults apply.
    std::filesystem::remove(key);
    std::ofstream(key, std::ios::binary) << bytes;
    const std::optional<std::string> manifest = served_.read("release.txt");
    const e2e::ConsoleRun refused = publisher_.release(served_.path(), {served_.mirrorUrl()});
    EXPECT_EQ(refused.exitCode, 1u) << refused.output;
    EXPECT_NE(refused.output.find("can be read by other accounts of this machine"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("/inheritance:r /grant:r \"%USERNAME%:F\" /remove *S-1-1-0"), std::string::npos)
        << refused.output;
    EXPECT_EQ(served_.read("release.txt"), manifest);
}

// On Windows a served folder named in other letter cases is the same folder: one that holds
// the key is refused under any of its names, and the key stays where it is.
TEST(PublishedFolder, OutputFolderThatHoldsTheKeyIsRefusedInAnyLetterCase) {
    const e2e::PublisherFolder publisher;
    for (const ReleaseFile& file : kRelease) publisher.addToRelease(file.path, file.bytes);
    const std::filesystem::path served = publisher.path() / L"served";
    const e2e::ConsoleRun first = publisher.release(served, {"http://127.0.0.1/"});
    ASSERT_EQ(first.exitCode, 0u) << first.output;
    const std::filesystem::path key = served / L"key.txt";
    std::filesystem::rename(publisher.keyFile(), key);
    const e2e::ConsoleRun refused =
        publisher.releaseSignedWith(key, publisher.path() / L"SERVED", {"http://127.0.0.1/"});
    EXPECT_EQ(refused.exitCode, 1u) << refused.output;
    EXPECT_NE(refused.output.find("holds the key file"), std::string::npos) << refused.output;
    EXPECT_TRUE(std::filesystem::exists(key));
}

// The built task probe with a line appended that tells it, started without an argument as
// the updater starts its main program, what to do: "exit N tag" or "sleep S tag".
std::string probeProgram(const std::string& line) {
    std::ifstream probe(e2e::builtTaskProbe(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(probe), {}) + "\n" + line + "\n";
}

// The SHA-256 of each file of the release in the program folder, by path; those the updater
// keeps for itself and the probe's log left out.
std::map<std::string, std::string> releaseFiles(const UpdaterFolder& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), folder.path()).string();
        if (relative.ends_with(".txt") && relative != "readme.txt") continue;
        if (relative == "update.exe" || relative == "update.log" || relative == "UpdateConFig.ini" ||
            relative == "probe.log")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[relative] = core::sha256Hex(core::sha256(std::string(std::istreambuf_iterator<char>(file), {})));
    }
    return files;
}

// Polls for the probe's log to hold these lines, a run of the main program each.
bool probeLogReaches(const UpdaterFolder& folder, const std::string& lines) {
    for (int i = 0; i < 100; ++i) {
        if (folder.read("probe.log") == lines) return true;
        Sleep(100);
    }
    return false;
}

// A release whose main program (the probe, told to run on for 4 s) passes the health check.
class HealthCheckedRelease : public PublishedRelease {
protected:
    void SetUp() override {
        publisher_.addToRelease("Main.exe", probeProgram("sleep 4 r1"));
        PublishedRelease::SetUp();
    }
    std::string checkedConfig() const { return config(true) + "ProcessName=main.exe\r\nHealthCheckSeconds=2\r\n"; }
    // Publishes the next release with this main program and the files `change` adds.
    void publishNext(const std::string& mainLine, const std::function<void()>& change = [] {}) {
        publisher_.addToRelease("Main.exe", probeProgram(mainLine));
        change();
        const e2e::ConsoleRun next = publisher_.release(served_.path(), {served_.mirrorUrl()});
        ASSERT_EQ(next.exitCode, 0u) << next.output;
    }
};

TEST_F(HealthCheckedRelease, MainProgramThatFailsHasItsReleaseTakenBackAndRefusedUntilAHigherOne) {
    UpdaterFolder folder;
    folder.writeConfig(checkedConfig());
    {
        UpdaterRun run(folder);
        ASSERT_TRUE(run.watchUntilExit(90000)) << run.logText();
        EXPECT_TRUE(run.logHas(L"主程序运行正常,本次更新已确认.")) << run.logText();
    }
    const std::map<std::string, std::string> releaseOne = releaseFiles(folder);
    ASSERT_TRUE(folder.read("main.exe") == probeProgram("sleep 4 r1"));
    for (const auto& [path, bytes] : releaseOne) EXPECT_EQ(path.find('#'), std::string::npos) << "a backup left: " << path;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Update"));
    ASSERT_TRUE(probeLogReaches(folder, "sleep 4 r1\n"));

    publishNext("exit 3 r2", [&] {
        publisher_.addToRelease("readme.txt", "version 3\r\n");
        publisher_.addToRelease("extra.dll", "added by release 2");
    });
    {
        UpdaterRun run(folder);
        ASSERT_TRUE(run.watchUntilExit(90000)) << run.logText();
        for (const wchar_t* line : {L"-->主程序启动后异常退出(退出代码:3),正在撤回本次更新...", L"已恢复原有文件.",
                                    L"发布版本2已记录为本机拒绝安装的版本."})
            EXPECT_TRUE(run.logHas(line)) << line << run.logText();
    }
    EXPECT_EQ(releaseFiles(folder), releaseOne) << "every file as before, the added one removed";
    EXPECT_TRUE(probeLogReaches(folder, "sleep 4 r1\nexit 3 r2\nsleep 4 r1\n")) << "the old main program runs again";
    EXPECT_EQ(folder.read("RefusedReleases.txt"), "2\r\n");

    {
        UpdaterRun again(folder);
        ASSERT_TRUE(again.watchUntilExit(60000)) << again.logText();
        EXPECT_TRUE(again.logHas(L"发布版本2曾在本机未通过主程序运行检查,拒绝安装.")) << again.logText();
    }
    EXPECT_EQ(releaseFiles(folder), releaseOne) << "the refused release is not taken again";

    publishNext("sleep 4 r3");
    {
        UpdaterRun higher(folder);
        ASSERT_TRUE(higher.watchUntilExit(90000)) << higher.logText();
        EXPECT_TRUE(higher.logHas(L"主程序运行正常,本次更新已确认.")) << higher.logText();
    }
    EXPECT_TRUE(folder.read("main.exe") == probeProgram("sleep 4 r3"));
    EXPECT_EQ(folder.read("extra.dll"), "added by release 2");
    EXPECT_TRUE(probeLogReaches(folder, "sleep 4 r1\nexit 3 r2\nsleep 4 r1\nsleep 4 r3\n"));
    Sleep(4000);  // the checked program ends before its folder goes
}

// A file the next release no longer lists goes, as it was installed; one the user put there stays.
TEST_F(PublishedRelease, FileTheNextReleaseDropsIsRemoved) {
    UpdaterFolder folder;
    folder.writeConfig(config(true));
    {
        UpdaterRun run(folder);
        ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();
    }
    ASSERT_EQ(folder.read("data.bin"), releaseBytes("data.bin"));
    folder.write("mine.dat", "the user's");
    std::filesystem::remove(publisher_.path() / L"release" / L"data.bin");
    publisher_.addToRelease("readme.txt", "version 3\r\n");
    const e2e::ConsoleRun next = publisher_.release(served_.path(), {served_.mirrorUrl()});
    ASSERT_EQ(next.exitCode, 0u) << next.output;
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();
    EXPECT_TRUE(run.logHas(L"data.bin已不在本次发布中,将被删除...")) << run.logText();
    EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_FALSE(folder.read("data.bin")) << "dropped, and still as installed: removed";
    EXPECT_FALSE(folder.read("data.bin#old")) << "no backup left";
    EXPECT_EQ(folder.read("mine.dat"), "the user's");
    EXPECT_EQ(folder.read("readme.txt"), "version 3\r\n");
}

// Three releases of a program published one after the other, each changing one text, with
// the history kept in the publisher's folder: the served folder of release 3 holds patches
// from releases 1 and 2 and the compressed program.
class PatchedReleases : public testing::Test {
protected:
    // A program's bytes: text-like, so that they compress, with its version in the middle.
    static std::string program(int version) {
        static const char* const words[] = {"update ", "mirror ", "release ", "patch ", "file ", "log "};
        std::string bytes;
        for (unsigned i = 0; bytes.size() < 200000; i = i * 1103515245u + 12345u) bytes += words[(i >> 16) % 6];
        bytes.replace(100000, 10, "version " + std::to_string(version) + " ");
        return bytes;
    }
    static std::string hex(const std::string& bytes) { return core::sha256Hex(core::sha256(bytes)); }

    void SetUp() override {
        for (int version = 1; version <= 3; ++version) {
            publisher_.addToRelease("app.exe", program(version));
            const e2e::ConsoleRun published = publisher_.release(
                served_.path(), {served_.mirrorUrl()}, {L"--history", (publisher_.path() / L"history").wstring()});
            ASSERT_EQ(published.exitCode, 0u) << published.output;
        }
    }

    std::string config() const {
        return "ServerUrl=" + served_.mainUrl() +
               "\r\nServerUrlFileName=ServerUrl.txt\r\nUpdateFileList=UpdateList.txt\r\nUpdateVisible=true\r\n" +
               publisher_.publicKeyLine() + "\r\n";
    }

    // Runs the updater on a folder whose app.exe holds `installed`, which must then be
    // release 3; the log's text, a line each.
    std::wstring update(const std::string& installed) {
        folder_.writeConfig(config());
        folder_.write("app.exe", installed);
        UpdaterRun run(folder_);
        EXPECT_TRUE(run.watchUntilExit(60000)) << run.logText();
        EXPECT_EQ(folder_.read("app.exe"), program(3));
        EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
        return run.logText();
    }

    // The bytes nginx sent for the served file, from its one request of it.
    std::optional<std::size_t> bytesSent(const std::string& file) const {
        const std::vector<std::string> requests = served_.requestsOf(file);
        if (requests.size() != 1 || requests[0].find(" 200 ") == std::string::npos) return std::nullopt;
        return std::stoul(requests[0].substr(requests[0].find(" 200 ") + 5));
    }

    e2e::PublisherFolder publisher_;
    static std::string nextFolderName() {
        static int published = 0;
        return "patched" + std::to_string(++published);
    }

    const ServedFolder served_{nextFolderName()};
    UpdaterFolder folder_;
};

TEST_F(PatchedReleases, MachineAtReleaseOneTakesThePatchFromReleaseOne) {
    const std::string patch = "delta/" + hex(program(1)) + "-" + hex(program(3)) + ".patch";
    const std::optional<std::string> served = served_.read(patch);
    ASSERT_TRUE(served) << patch;
    EXPECT_TRUE(served_.read("delta/" + hex(program(2)) + "-" + hex(program(3)) + ".patch"));
    const std::wstring log = update(program(1));
    EXPECT_EQ(bytesSent(patch), served->size()) << "the patch, whole, once";
    EXPECT_LT(served->size(), 2000u) << "a few hundred bytes for one changed text";
    EXPECT_FALSE(served_.asked("app.exe")) << "not the plain file";
    EXPECT_FALSE(served_.asked("delta/" + hex(program(3)) + ".zst")) << "nor the compressed one";
    EXPECT_NE(log.find(L"app.exe使用差异更新: "), std::wstring::npos) << log;
}

TEST_F(PatchedReleases, FileChangedByHandGetsTheCompressedFile) {
    const std::string compressed = "delta/" + hex(program(3)) + ".zst";
    const std::optional<std::string> served = served_.read(compressed);
    ASSERT_TRUE(served) << compressed;
    const std::wstring log = update(program(1) + "changed by hand");
    EXPECT_EQ(bytesSent(compressed), served->size());
    EXPECT_LT(served->size(), program(3).size() / 10);
    EXPECT_FALSE(served_.asked("app.exe")) << "not the plain file";
    EXPECT_NE(log.find(L"app.exe使用压缩文件更新: "), std::wstring::npos) << log;
}

}  // namespace
