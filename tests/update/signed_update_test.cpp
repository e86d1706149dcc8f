#include "held_file.h"
#include "updater_fixture.h"

#include "core/ed25519.h"
#include "core/release_manifest.h"
#include "core/sha256.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

using testing_support::kMainServer;
using testing_support::todayQuery;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Lines = std::vector<std::wstring>;
using Texts = std::vector<std::string>;

const char* const kMirror = "http://127.0.0.2/files/";

core::Ed25519KeyPair keyPair(std::uint8_t fill) {
    core::Ed25519Seed seed;
    seed.fill(fill);
    return core::ed25519KeyPair(seed);
}

const core::Ed25519KeyPair kPublisher = keyPair(7);

std::string publicKeyLine(const core::Ed25519KeyPair& key = kPublisher) {
    return "PublicKey=" + core::base64Encode(key.publicKey) + "\r\n";
}

std::string sigFile(const std::string& bytes, const core::Ed25519KeyPair& key = kPublisher) {
    return core::base64Encode(core::ed25519Sign(key, bytes)) + "\r\n";
}

std::string hexOf(const std::string& bytes) { return core::sha256Hex(core::sha256(bytes)); }

// An update list line that pins the file to its size and SHA-256.
std::string pinned(const std::string& name, const std::string& bytes) {
    return name + "|" + std::to_string(bytes.size()) + "||" + hexOf(bytes) + "\r\n";
}

std::string served(const std::string& name) { return std::string(kMainServer) + name; }

bool contains(const Lines& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The release manifest over these lists, as the publisher writes it.
std::string manifestOf(const std::string& serverList, const std::string& updateList, core::ReleaseNumber release,
                       const std::string& expires = "") {
    core::ReleaseManifest manifest{.release = release, .expires = core::parseManifestDate(expires), .listDigests = {}};
    manifest.listDigests["serverurl.txt"] = core::sha256(serverList);
    manifest.listDigests["updatelist.txt"] = core::sha256(updateList);
    return core::releaseManifestText(manifest);
}

std::string manifestSigFile(const std::string& text, const core::Ed25519KeyPair& key = kPublisher) {
    return core::base64Encode(core::signReleaseManifest(key, text)) + "\r\n";
}

std::string mirrorList() { return std::string(kMirror) + "\r\n"; }

// The signed manifest of a release on the main server.
void serveManifest(UpdaterFixture& updater, const std::string& text) {
    updater.services.served[served("release.txt")] = text;
    updater.services.served[served("release.txt.sig")] = manifestSigFile(text);
}

// The two lists on the main server, each with its signature, their signed manifest, and
// one mirror that answers.
void publish(UpdaterFixture& updater, const std::string& updateList, core::ReleaseNumber release = 1) {
    const std::string serverList = mirrorList();
    serveManifest(updater, manifestOf(serverList, updateList, release));
    updater.services.served[served("serverurl.txt")] = serverList;
    updater.services.served[served("serverurl.txt.sig")] = sigFile(serverList);
    updater.services.served[served("updatelist.txt")] = updateList;
    updater.services.served[served("updatelist.txt.sig")] = sigFile(updateList);
    updater.services.hosts["127.0.0.2"] = "127.0.0.2";
    updater.services.echoes["127.0.0.2"] = "1";
}

// A silent run through the mirror choice: the first turn has run.
TForm1& run(UpdaterFixture& updater, const std::string& extraConfig = publicKeyLine()) {
    updater.writeStandardConfig("UpdateVisible=true\r\n" + extraConfig);
    TForm1& form = updater.startAndRunChain();
    virtualClock().advance(3000);
    return form;
}

class SignedUpdate : public ::testing::Test {
protected:
    void publish(const std::string& updateList) { ::publish(updater, updateList); }
    TForm1& run(const std::string& extraConfig = publicKeyLine()) { return ::run(updater, extraConfig); }
    UpdaterFixture updater;
};

TEST_F(SignedUpdate, VerifiedListsReplaceTheOldOnesAndPinEveryFile) {
    updater.writeFile("serverurl.txt", "old servers");
    updater.writeFile("updatelist.txt", "old list");
    updater.writeFile("same.dat", "same");
    updater.writeFile("swap.dat", "SWAP");
    const std::string list = pinned("same.dat", "same") + pinned("swap.dat", "swap") + pinned("new.dat", "new!");
    publish(list);
    TForm1& form = run();

    const std::string query = todayQuery();
    Texts expected;
    for (const char* name : {"release.txt", "release.txt.sig"}) {
        expected.push_back(served(name) + query + " -> " + updater.path("Update\\" + std::string(name)));
    }
    for (const char* name : {"serverurl.txt", "updatelist.txt"}) {
        expected.push_back(served(name) + query + " -> " + updater.path("Update\\" + std::string(name)));
        expected.push_back(served(name) + ".sig" + query + " -> " + updater.path("Update\\" + std::string(name)) +
                           ".sig");
    }
    EXPECT_EQ(updater.services.downloads, expected)
        << "the manifest, then each list with its signature, beside the program first";
    EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "1\r\n") << "the release is recorded";
    EXPECT_EQ(updater.readFile("serverurl.txt"), std::string(kMirror) + "\r\n");
    EXPECT_EQ(updater.readFile("updatelist.txt"), list);

    const Lines log = form.MemoUpdateLog.lines();
    EXPECT_TRUE(contains(log, L"same.dat不需要更新...")) << "size and hash match";
    EXPECT_TRUE(contains(log, L"swap.dat正在更新...")) << "same size, other bytes";
    updater.services.completeTransfer("swap");
    updater.services.completeTransfer("new!");
    EXPECT_EQ(updater.readFile("swap.dat"), "swap");
    EXPECT_EQ(updater.readFile("new.dat"), "new!");
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"-->new.dat校验成功. "));
    EXPECT_EQ(form.ListBoxUpdateDownLoad.count(), 0);
}

TEST(SignedUpdateRefusal, ListsThatDoNotVerifyAreRefusedAndTheOnesOnDiskStay) {
    const std::string list = pinned("a.dat", "data");
    struct Case {
        const char* what;
        std::function<void(std::map<std::string, std::string>&)> spoil;
        std::wstring line;
    } cases[] = {
        {"changed after signing", [&](auto& files) { files[served("updatelist.txt")] = pinned("a.dat", "DATA"); },
         L"updatelist.txt签名验证失败(签名与列表不符)."},
        {"no signature", [](auto& files) { files.erase(served("updatelist.txt.sig")); },
         L"updatelist.txt签名验证失败(缺少签名文件)."},
        {"signed by another key", [&](auto& files) { files[served("updatelist.txt.sig")] = sigFile(list, keyPair(8)); },
         L"updatelist.txt签名验证失败(签名与列表不符)."},
        {"signature cut short",
         [](auto& files) { files[served("updatelist.txt.sig")] = files[served("updatelist.txt.sig")].substr(4); },
         L"updatelist.txt签名验证失败(签名文件无效: Base64 文本的字节数不对)."},
        // Validly signed lists that are not this release's: the manifest tells them apart.
        {"the update list of another release",
         [&](auto& files) {
             const std::string older = pinned("a.dat", "old data");
             files[served("updatelist.txt")] = older;
             files[served("updatelist.txt.sig")] = sigFile(older);
         },
         L"updatelist.txt签名验证失败(与发布清单的 SHA-256 不符)."},
        {"the mirror list served as the update list",
         [](auto& files) {
             files[served("updatelist.txt")] = files[served("serverurl.txt")];
             files[served("updatelist.txt.sig")] = files[served("serverurl.txt.sig")];
         },
         L"updatelist.txt签名验证失败(与发布清单的 SHA-256 不符)."},
        {"a list the manifest does not name",
         [&](auto& files) {
             std::string text = manifestOf(mirrorList(), list, 1);
             text.erase(text.find("updatelist.txt="));
             files[served("release.txt")] = text;
             files[served("release.txt.sig")] = manifestSigFile(text);
         },
         L"updatelist.txt签名验证失败(发布清单中没有此列表)."},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        updater.writeFile("serverurl.txt", "old servers");
        updater.writeFile("updatelist.txt", "old list");
        ::publish(updater, list);
        c.spoil(updater.services.served);
        TForm1& form = ::run(updater);
        const Lines log = form.MemoUpdateLog.lines();
        EXPECT_EQ(log.back(), c.line) << c.what;
        EXPECT_EQ(updater.readFile("serverurl.txt"), "old servers") << c.what << ": no list is replaced";
        EXPECT_EQ(updater.readFile("updatelist.txt"), "old list") << c.what;
        EXPECT_EQ(form.ListBoxUpdateDownLoad.count(), 0) << c.what << ": nothing of the list is loaded";
        EXPECT_TRUE(updater.services.lookups.empty()) << c.what << ": no mirror is measured";
        EXPECT_TRUE(updater.services.transfers.empty()) << c.what;
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure) << c.what;
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed()) << c.what;
    }
}

// Refusals of the manifest itself: nothing is fetched after the manifest and its
// signature, nothing is installed, and the recorded release stays.
TEST(SignedUpdateRefusal, ManifestThatIsRefusedEndsTheRunBeforeAnyList) {
    const std::string list = pinned("a.dat", "data");
    const std::string manifest = manifestOf(mirrorList(), list, 5);
    struct Case {
        const char* what;
        std::optional<std::string> recorded;
        std::function<void(std::map<std::string, std::string>&)> spoil;
        std::wstring line;
    } cases[] = {
        {"a lower release", "6\r\n", [](auto&) {}, L"发布版本5低于已安装的版本6,拒绝降级."},
        {"a much lower release", "40\r\n", [](auto&) {}, L"发布版本5低于已安装的版本40,拒绝降级."},
        {"expired",
         "5\r\n",
         [&](auto& files) {
             const std::string text = manifestOf(mirrorList(), list, 5, "2020-02-29");
             files[served("release.txt")] = text;
             files[served("release.txt.sig")] = manifestSigFile(text);
         },
         L"发布版本5的有效期至2020-02-29,已过期."},
        {"no manifest", std::nullopt, [](auto& files) { files.erase(served("release.txt")); },
         L"release.txt签名验证失败(缺少发布清单)."},
        {"no manifest signature", std::nullopt, [](auto& files) { files.erase(served("release.txt.sig")); },
         L"release.txt签名验证失败(缺少签名文件)."},
        {"a list's signature offered as the manifest's", std::nullopt,
         [&](auto& files) { files[served("release.txt.sig")] = sigFile(manifest); },
         L"release.txt签名验证失败(签名与发布清单不符)."},
        {"a list's own signature file in its place", std::nullopt,
         [](auto& files) { files[served("release.txt.sig")] = files[served("updatelist.txt.sig")]; },
         L"release.txt签名验证失败(签名与发布清单不符)."},
        {"signed by another key", std::nullopt,
         [&](auto& files) { files[served("release.txt.sig")] = manifestSigFile(manifest, keyPair(8)); },
         L"release.txt签名验证失败(签名与发布清单不符)."},
        {"signed, but no manifest", std::nullopt,
         [](auto& files) {
             files[served("release.txt")] = "format=1\r\nrelease=05\r\n";
             files[served("release.txt.sig")] = manifestSigFile("format=1\r\nrelease=05\r\n");
         },
         L"release.txt无效(release 不是正整数)."},
        {"a record that holds no number", "five\r\n", [](auto&) {},
         L"已安装版本记录InstalledRelease.txt无效,无法检查发布版本."},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        updater.writeFile("serverurl.txt", "old servers");
        updater.writeFile("updatelist.txt", "old list");
        updater.writeFile("a.dat", "old data");
        if (c.recorded) updater.writeFile("InstalledRelease.txt", *c.recorded);
        ::publish(updater, list, 5);
        c.spoil(updater.services.served);
        TForm1& form = ::run(updater);
        EXPECT_EQ(form.MemoUpdateLog.lines().back(), c.line) << c.what;
        EXPECT_TRUE(std::all_of(updater.services.downloads.begin(), updater.services.downloads.end(),
                                [](const std::string& d) { return d.starts_with(served("release.txt")); }))
            << c.what << ": nothing fetched after the manifest";
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), c.recorded) << c.what;
        EXPECT_EQ(updater.readFile("updatelist.txt"), "old list") << c.what;
        EXPECT_EQ(updater.readFile("a.dat"), "old data") << c.what;
        EXPECT_TRUE(updater.services.transfers.empty()) << c.what;
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure) << c.what;
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed()) << c.what;
    }
}

TEST(SignedUpdateRelease, TheSameOrAHigherReleaseIsTakenAndTheHighestRecorded) {
    const struct {
        std::optional<std::string> recorded;
        core::ReleaseNumber served;
        std::string after;
    } cases[] = {{std::nullopt, 3, "3\r\n"}, {"3\r\n", 3, "3\r\n"}, {"3\r\n", 4, "4\r\n"}, {"9", 12, "12\r\n"}};
    for (const auto& c : cases) {
        UpdaterFixture updater;
        if (c.recorded) updater.writeFile("InstalledRelease.txt", *c.recorded);
        ::publish(updater, pinned("a.dat", "data"), c.served);
        TForm1& form = ::run(updater);
        EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"发布清单验证成功,发布版本:" + std::to_wstring(c.served)));
        EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat正在下载...")) << c.served;
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), c.after) << c.served;
    }
}

// A release that could not be recorded would not be refused below it on the next run: the
// run ends before any list is fetched.
TEST(SignedUpdateRelease, ARecordThatCannotBeWrittenEndsTheRun) {
    UpdaterFixture updater;
    updater.writeFile("InstalledRelease.txt", "3\r\n");
    updater.writeFile("updatelist.txt", "old list");
    ::publish(updater, pinned("a.dat", "data"), 4);
    std::optional<HeldFile> held(std::in_place, updater.path("InstalledRelease.txt"));
    TForm1& form = ::run(updater);
    held.reset();
    EXPECT_EQ(form.MemoUpdateLog.lines().back(),
              L"-->无法写入已安装版本记录: " + winui::wideFromAnsi(updater.path("InstalledRelease.txt")));
    EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "3\r\n");
    EXPECT_FALSE(updater.readFile("Update\\InstalledRelease.txt")) << "the fresh record goes";
    EXPECT_TRUE(std::all_of(updater.services.downloads.begin(), updater.services.downloads.end(),
                            [](const std::string& d) { return d.starts_with(served("release.txt")); }))
        << "nothing fetched after the manifest";
    EXPECT_EQ(updater.readFile("updatelist.txt"), "old list");
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
}

TEST(SignedUpdateRefusal, ListsAreReplacedAllTogetherOrNotAtAll) {
    // The second list cannot be replaced (held open as a program holds a file it reads):
    // the first, already moved, is put back as it was, or taken away where there was none.
    for (const std::optional<std::string>& oldServers : {std::optional<std::string>("old servers"),
                                                         std::optional<std::string>()}) {
        UpdaterFixture updater;
        if (oldServers) updater.writeFile("serverurl.txt", *oldServers);
        updater.writeFile("updatelist.txt", "old list");
        ::publish(updater, pinned("a.dat", "data"));
        std::optional<HeldFile> held(std::in_place, updater.path("updatelist.txt"));
        TForm1& form = ::run(updater);
        held.reset();
        EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"updatelist.txt无法替换.");
        EXPECT_EQ(updater.readFile("serverurl.txt"), oldServers);
        EXPECT_EQ(updater.readFile("updatelist.txt"), "old list");
        EXPECT_TRUE(updater.services.lookups.empty()) << "no mirror is measured";
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed());
    }
}

TEST_F(SignedUpdate, DownloadFolderThatCannotBeMadeFetchesNoList) {
    updater.writeFile("Update", "a file in the folder's place");
    publish(pinned("a.dat", "data"));
    TForm1& form = run();
    const Lines log = form.MemoUpdateLog.lines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], L"-->无法建立下载目录: " + winui::wideFromAnsi(updater.path("Update")));
    EXPECT_TRUE(updater.services.downloads.empty());
}

TEST_F(SignedUpdate, KeyThatIsNoPublicKeyFetchesNothing) {
    publish(pinned("a.dat", "data"));
    TForm1& form = run("PublicKey=" + core::base64Encode(kPublisher.publicKey).substr(1) + "\r\n");
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"配置文件中的公钥无效(Base64 文本长度不是4的倍数).");
    EXPECT_TRUE(updater.services.downloads.empty());
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
}

TEST_F(SignedUpdate, OnlyListsVerifiedInThisRunAreLoaded) {
    // The configuration names no update list, so the one on disk was not verified now.
    updater.writeFile("UpdateList.txt", pinned("a.dat", "data"));
    publish("");
    updater.writeConfig(std::string("ServerUrl=") + kMainServer + "\r\nServerUrlFileName=ServerUrl.txt\r\n" +
                        publicKeyLine());
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.StatusBar.panelText(0), L"无法获取更新文件列表信息.");
    EXPECT_EQ(form.ListBoxUpdateDownLoad.count(), 0);
}

TEST(SignedUpdateRefusal, SignedListMustPinEveryFile) {
    for (const char* line : {"a.dat|4|\r\n", "a.dat|4||not a hash\r\n"}) {
        UpdaterFixture updater;
        ::publish(updater, line);
        TForm1& form = ::run(updater);
        const Lines log = form.MemoUpdateLog.lines();
        ASSERT_GE(log.size(), 2u);
        EXPECT_TRUE(log[log.size() - 2].starts_with(L"-->更新列表中的条目无效(")) << line;
        EXPECT_TRUE(updater.services.transfers.empty()) << line;
    }
}

TEST_F(SignedUpdate, WithoutAKeyTheHashIsCheckedAllTheSame) {
    updater.writeFile("a.dat", "data");
    publish(pinned("a.dat", "DATA"));
    updater.services.served.erase(served("updatelist.txt.sig"));
    TForm1& form = run("");
    EXPECT_TRUE(std::none_of(updater.services.downloads.begin(), updater.services.downloads.end(),
                             [](const std::string& d) {
                                 return d.find(".sig") != std::string::npos || d.find("release.txt") != std::string::npos;
                             }))
        << "no signature and no manifest is asked for";
    EXPECT_FALSE(updater.readFile("InstalledRelease.txt")) << "no release is recorded";
    EXPECT_EQ(updater.readFile("updatelist.txt"), pinned("a.dat", "DATA")) << "fetched straight into place";
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat正在更新...")) << "the size alone would skip it";
    updater.services.completeTransfer("dATA");
    const Lines log = form.MemoUpdateLog.lines();
    EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{L"-->a.dat校验失败.", L"更新站点繁忙请稍候再进行更新..."}));
    EXPECT_EQ(updater.readFile("a.dat"), "data");
}

TEST_F(SignedUpdate, WithoutAKeyAFourthFieldThatIsNoHashIsIgnoredAsBefore) {
    updater.writeFile("a.dat", "data");
    publish("a.dat|4||note\r\n");
    TForm1& form = run("");
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat不需要更新..."));
}

TEST(SignedUpdateHandOver, NextUpdaterTakesOverOnlyWhenThisRunInstalledIt) {
    const std::string next = "next updater";
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> arrivals;  // the files served, in order; the last one fails
        bool lastFails;
        bool handsOver;
    } cases[] = {
        {"a stale or planted update.rar", pinned("a.dat", "a"), {"a"}, false, false},
        {"installed from its checked entry", pinned("update.rar", next), {next}, false, true},
        {"its release did not arrive whole", pinned("update.rar", next) + pinned("b.dat", "b"), {next, "b"}, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("update.rar", "planted");
        publish(updater, c.list);
        TForm1& form = run(updater);
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            if (c.lastFails && i + 1 == c.arrivals.size()) {
                updater.services.failTransfer("连接超时");
            } else {
                updater.services.completeTransfer(c.arrivals[i]);
            }
        }
        virtualClock().advance(7500);
        ASSERT_TRUE(form.closed());
        const bool scriptStarted =
            std::count(updater.services.started.begin(), updater.services.started.end(),
                       "\"" + updater.path("\\Up_Update.bat") + "\" @ 0") == 1;
        EXPECT_EQ(scriptStarted, c.handsOver);
        EXPECT_EQ(updater.readFile("Up_Update.bat").has_value(), c.handsOver);
        EXPECT_EQ(updater.readFile("update.rar"), c.handsOver ? next : "planted");
    }
}

}  // namespace
