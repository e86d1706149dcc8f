/*
 * Runs the updater from start to finish against fake services and checks what a signed release may
 * change on disk. A typical test writes the files an earlier run left, publishes a release, alters
 * what is served, runs the updater, then completes transfers and advances the virtual clock; the
 * log, the list of requests, the files and the tray icon show the outcome. The SignedUpdate tests
 * configure a PublicKey or none, while the RootedUpdate tests configure a RootKey and serve keys
 * files that list the release keys. Record files carry state from one run to the next, so tests of
 * two runs destroy the first form and start again on the same fixture.
 */
#include "held_file.h"
#include "signed_release.h"
#include "updater_fixture.h"

#include "core/ed25519.h"
#include "core/installed_files.h"
#include "core/release_keys.h"
#include "core/release_manifest.h"
#include "core/rollout.h"
#include "core/sha256.h"
#include "update/health_watch.h"
#include "winui/files.h"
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

using namespace signed_release;

// Gives a test one updater and short forms of the two helpers. Inside a TEST_F the member names
// hide the namespace functions, so publish(list) means this class's version; a plain TEST has its
// own updater and passes it to the free functions.
class SignedUpdate : public ::testing::Test {
protected:
    // Leaves the other arguments at their defaults: release 1, signed by kPublisher, keys version
    // 0, no rollout and no patch list.
    void publish(const std::string& updateList) { signed_release::publish(updater, updateList); }
    TForm1& run(const std::string& extraConfig = publicKeyLine()) { return signed_release::run(updater, extraConfig); }
    UpdaterFixture updater;
};

TEST_F(SignedUpdate, VerifiedListsReplaceTheOldOnesAndPinEveryFile) {
    updater.writeFile("serverurl.txt", "old servers");
    updater.writeFile("updatelist.txt", "old list");
    updater.writeFile("same.dat", "same");
    updater.writeFile("swap.dat", "SWAP");
    // The three entries cover the three outcomes of the check. same.dat matches in size and hash,
    // swap.dat has the right 4 bytes in length but other letters, and new.dat is not on disk. The
    // order matters further down, because the transfers are completed in the order of the list.
    const std::string list = pinned("same.dat", "same") + pinned("swap.dat", "swap") + pinned("new.dat", "new!");
    publish(list);
    TForm1& form = run();

    // A recorded request reads as the URL with the day's query, an arrow and the target path,
    // while the map of served files is keyed by the URL without the query.
    const std::string query = todayQuery();
    Texts expected;
    for (const char* name : {"release.txt", "release.txt.sig"}) {
        expected.push_back(served(name) + query + " -> " + updater.path("Update\\" + std::string(name)));
    }
    // Here each list is followed directly by its own signature, so the order is list, signature,
    // list, signature. The targets lie in the Update folder; the lists move beside the program
    // only after they have been verified.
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
    // Finishes the transfer in progress with these bytes. same.dat has no transfer, so the first
    // one belongs to swap.dat and the next to new.dat; swapping the two calls would give each file
    // bytes that fail its hash.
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
        // Changes the served files after everything has been signed, so a case differs from a
        // valid release in just the point it names. Cases that need a matching signature for their
        // changed text have to sign it again themselves.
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
             // The publisher's key signs this older list, so its signature is valid for its bytes.
             // Only the digest in the manifest, taken over the list of this release, can show that
             // it does not belong here.
             const std::string older = pinned("a.dat", "old data");
             files[served("updatelist.txt")] = older;
             files[served("updatelist.txt.sig")] = sigFile(older);
         },
         L"updatelist.txt签名验证失败(与发布清单的 SHA-256 不符)."},
        {"the mirror list served as the update list",
         [](auto& files) {
             // List and signature are copied together, so they still fit each other. A list's
             // signature covers its bytes and not its name; the manifest ties the name to a
             // digest, and that is what refuses the exchange.
             files[served("updatelist.txt")] = files[served("serverurl.txt")];
             files[served("updatelist.txt.sig")] = files[served("serverurl.txt.sig")];
         },
         L"updatelist.txt签名验证失败(与发布清单的 SHA-256 不符)."},
        {"a list the manifest does not name",
         [&](auto& files) {
             std::string text = manifestOf(mirrorList(), list, 1);
             // erase with a position alone cuts everything from there to the end of the text. The
             // case therefore depends on updatelist.txt being the last entry, with serverurl.txt
             // before it left whole. The shortened text is then signed anew, or the manifest's own
             // signature would be refused first.
             text.erase(text.find("updatelist.txt="));
             files[served("release.txt")] = text;
             files[served("release.txt.sig")] = manifestSigFile(text);
         },
         L"updatelist.txt签名验证失败(发布清单中没有此列表)."},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so no file, request or log line carries over. spoil has to
        // run after publish, which would otherwise overwrite its changes, and before run, which
        // fetches the files.
        UpdaterFixture updater;
        updater.writeFile("serverurl.txt", "old servers");
        updater.writeFile("updatelist.txt", "old list");
        signed_release::publish(updater, list);
        c.spoil(updater.services.served);
        TForm1& form = signed_release::run(updater);
        const Lines log = form.MemoUpdateLog.lines();
        EXPECT_EQ(log.back(), c.line) << c.what;
        // serverurl.txt is valid in all these cases, and it is still not installed. The updater
        // has to verify both lists before it replaces the first one, or this check would find the
        // new mirror list.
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
    // Must equal the text that publish serves below for release 5, as two cases sign it and
    // replace only the signature file. Signing it with sigFile gives the signature of a list over
    // the very same bytes, and that is refused: the two kinds of signature are not interchangeable
    // even under the right key.
    const std::string manifest = manifestOf(mirrorList(), list, 5);
    struct Case {
        const char* what;
        // The content of InstalledRelease.txt before the run. nullopt means that the file does not
        // exist, and the comparison after the run then expects it to be absent still.
        std::optional<std::string> recorded;
        std::function<void(std::map<std::string, std::string>&)> spoil;
        std::wstring line;
        // Empty in the cases that end with a single refusal line; the loop then compares the last
        // log line alone.
        std::wstring hint = {};  // the line after it
    } cases[] = {
        {"a lower release", "6\r\n", [](auto&) {}, L"发布版本5低于已安装的版本6,拒绝降级."},
        {"a much lower release", "40\r\n", [](auto&) {}, L"发布版本5低于已安装的版本40,拒绝降级."},
        {"expired",
         "5\r\n",
         [&](auto& files) {
             // The recorded release is 5 as well, so the check against a downgrade passes and the
             // date alone decides. The new text needs its own signature, or the case would end at
             // the signature check.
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
        // Under a keys file the other key may be the one that replaced the configured key.
        {"signed by another key under keys version 3", std::nullopt,
         [&](auto& files) {
             // The wrong key is the same as in the case before, but the manifest now names keys
             // version 3 where that one had 0. This is what brings the second log line, the advice
             // to configure a root key.
             const std::string text = manifestOf(mirrorList(), list, 5, "", 3);
             files[served("release.txt")] = text;
             files[served("release.txt.sig")] = manifestSigFile(text, keyPair(8));
         },
         L"release.txt签名验证失败(签名与发布清单不符).",
         L"-->发布清单由密钥版本3的发布密钥签名;发布者若已更换发布密钥,配置文件中的PublicKey不再适用,请改用RootKey(根公钥),"
         L"它随密钥的更换而更新."},
        {"signed, but no manifest", std::nullopt,
         [](auto& files) {
             // The signature fits these bytes, so the refusal comes from reading the text. The
             // number 05 has a leading zero, which the manifest format does not take as a positive
             // integer.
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
        signed_release::publish(updater, list, 5);
        c.spoil(updater.services.served);
        TForm1& form = signed_release::run(updater);
        const Lines log = form.MemoUpdateLog.lines();
        // Guards the index log.size() - 2 below, which would wrap around on a shorter log. A
        // failed ASSERT leaves the test function, so the remaining cases do not run.
        ASSERT_GE(log.size(), 2u) << c.what;
        if (c.hint.empty()) {
            EXPECT_EQ(log.back(), c.line) << c.what;
        } else {
            EXPECT_EQ((Lines{log[log.size() - 2], log.back()}), (Lines{c.line, c.hint})) << c.what;
        }
        // The prefix also matches release.txt.sig. all_of holds for an empty list too, and the
        // case with the unreadable record relies on that, since it ends before the first request.
        EXPECT_TRUE(std::all_of(updater.services.downloads.begin(), updater.services.downloads.end(),
                                [](const std::string& d) { return d.starts_with(served("release.txt")); }))
            << c.what << ": nothing fetched after the manifest";
        // Compares two optionals, so one line covers both an unchanged record and a record that
        // was never created.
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
    // The last row compares 9 with 12, which only comes out right when the records are read as
    // numbers: as text, 12 would sort below 9. Its record also lacks the final line break and is
    // accepted all the same.
    const struct {
        std::optional<std::string> recorded;
        core::ReleaseNumber served;
        std::string after;
    } cases[] = {{std::nullopt, 3, "3\r\n"}, {"3\r\n", 3, "3\r\n"}, {"3\r\n", 4, "4\r\n"}, {"9", 12, "12\r\n"}};
    for (const auto& c : cases) {
        UpdaterFixture updater;
        if (c.recorded) updater.writeFile("InstalledRelease.txt", *c.recorded);
        signed_release::publish(updater, pinned("a.dat", "data"), c.served);
        TForm1& form = signed_release::run(updater);
        // The release must be both announced and acted on: the first line shows that the manifest
        // passed, the next that its update list was loaded and the file's download began.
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
    // Held from before the run, so the updater can read release 3 but not replace the record with
    // 4. The optional lets the test let go of the file at a chosen moment, before it looks at the
    // contents.
    std::optional<HeldFile> held(std::in_place, updater.path("InstalledRelease.txt"));
    TForm1& form = ::run(updater);
    held.reset();
    EXPECT_EQ(form.MemoUpdateLog.lines().back(),
              L"-->无法写入已安装版本记录: " + winui::wideFromAnsi(updater.path("InstalledRelease.txt")));
    EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "3\r\n");
    // The new record is first written in the Update folder and then moved into place. When the
    // move fails, the copy there must not stay behind.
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
        // The loop runs once with a server list on disk and once without. Both start from a new
        // fixture, since the second needs a folder in which serverurl.txt never existed.
        UpdaterFixture updater;
        if (oldServers) updater.writeFile("serverurl.txt", *oldServers);
        updater.writeFile("updatelist.txt", "old list");
        signed_release::publish(updater, pinned("a.dat", "data"));
        // updatelist.txt is the second list to be moved, so the failure comes after serverurl.txt
        // has already been replaced. Holding the first one would not reach the step that puts it
        // back.
        std::optional<HeldFile> held(std::in_place, updater.path("updatelist.txt"));
        TForm1& form = signed_release::run(updater);
        held.reset();
        EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"updatelist.txt无法替换.");
        // With no old server list this compares against nullopt: the new file has to be removed
        // again and not left as an empty or verified list.
        EXPECT_EQ(updater.readFile("serverurl.txt"), oldServers);
        EXPECT_EQ(updater.readFile("updatelist.txt"), "old list");
        EXPECT_TRUE(updater.services.lookups.empty()) << "no mirror is measured";
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed());
    }
}

TEST_F(SignedUpdate, DownloadFolderThatCannotBeMadeFetchesNoList) {
    // A file already has the folder's name, so the folder cannot be created. Downloads go there
    // before they are verified, and without it the run has to end before the first request.
    updater.writeFile("Update", "a file in the folder's place");
    publish(pinned("a.dat", "data"));
    TForm1& form = run();
    const Lines log = form.MemoUpdateLog.lines();
    ASSERT_GE(log.size(), 2u);
    // The cause stands in the last line but one, because the run adds a closing line of its own
    // after it. The size check before this keeps the index in range.
    EXPECT_EQ(log[log.size() - 2], L"-->无法建立下载目录: " + winui::wideFromAnsi(updater.path("Update")));
    EXPECT_TRUE(updater.services.downloads.empty());
}

TEST_F(SignedUpdate, KeyThatIsNoPublicKeyFetchesNothing) {
    publish(pinned("a.dat", "data"));
    // The 32 bytes of a public key take 44 Base64 characters. Dropping the first leaves 43, which
    // is no multiple of 4, so the text already fails at its length and no key is decoded.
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
    // Writes the configuration directly, because the helper run would write the standard one. With
    // UpdateFileList empty the updater has no name to fetch and verify an update list under.
    updater.writeConfig(std::string("ServerUrl=") + kMainServer +
                        "\r\nServerUrlFileName=ServerUrl.txt\r\nUpdateFileList=\r\n" + publicKeyLine());
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.StatusBar.panelText(0), L"无法获取更新文件列表信息.");
    EXPECT_EQ(form.ListBoxUpdateDownLoad.count(), 0);
}

TEST(SignedUpdateRefusal, SignedListMustPinEveryFile) {
    // The first line has no hash field and the second has one that is no hash. Both lists are
    // signed and named in the manifest, so they pass the checks of origin and are refused for
    // their content.
    for (const char* line : {"a.dat|4|\r\n", "a.dat|4||not a hash\r\n"}) {
        UpdaterFixture updater;
        signed_release::publish(updater, line);
        TForm1& form = signed_release::run(updater);
        const Lines log = form.MemoUpdateLog.lines();
        ASSERT_GE(log.size(), 2u);
        // Compares only the start of the line, since the reason in the parentheses is not the same
        // for the two entries.
        EXPECT_TRUE(log[log.size() - 2].starts_with(L"-->更新列表中的条目无效(")) << line;
        EXPECT_TRUE(updater.services.transfers.empty()) << line;
    }
}

TEST_F(SignedUpdate, WithoutAKeyTheHashIsCheckedAllTheSame) {
    updater.writeFile("a.dat", "data");
    // The pinned bytes have the same length as the ones on disk and differ only in case. A check
    // of the size alone would leave the file as it is; the hash is what makes it due for an
    // update.
    publish(pinned("a.dat", "DATA"));
    // Without a configured key the signature is not asked for, so the run must get along without
    // it.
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
    // A third spelling, again 4 bytes long: it agrees with the list in size and not in hash. The
    // transfer completes, the check refuses it, and the old file has to stay.
    updater.services.completeTransfer("dATA");
    const Lines log = form.MemoUpdateLog.lines();
    EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{L"-->a.dat校验失败.", L"更新站点繁忙请稍候再进行更新..."}));
    EXPECT_EQ(updater.readFile("a.dat"), "data");
}

TEST_F(SignedUpdate, WithoutAKeyAFourthFieldThatIsNoHashIsIgnoredAsBefore) {
    updater.writeFile("a.dat", "data");
    // The file on disk has the 4 bytes the entry names. With a key the same kind of field would
    // refuse the whole list; without one it is passed over and the size decides.
    publish("a.dat|4||note\r\n");
    TForm1& form = run("");
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat不需要更新..."));
}

TEST(SignedUpdateHandOver, NextUpdaterTakesOverWheneverItIsTheReleasesOwnAndNotYetInPlace) {
    // The same text serves as the pinned content, the bytes that arrive and the update.exe already
    // in place, so comparing with it tells whether the right updater is where it should be.
    const std::string next = "next updater";
    struct Case {
        const char* what;
        // The hand-over depends on this list: update.rar counts only when the release pins it. In
        // the first case the list names a.dat alone, so the update.rar in the folder is left where
        // it is, although it differs from update.exe.
        std::string list;
        std::string rarBefore;  // "update.rar" in the folder when the run starts
        std::optional<std::string> exe;  // "update.exe" in the folder
        // Empty when the update.rar in the folder already matches its entry. No file is then
        // fetched, and the choice rests on update.exe: an old or absent one brings a hand-over,
        // one equal to next does not.
        std::vector<std::string> arrivals;  // the files served, in order; the last one fails
        // Used by the case of two files: the updater arrives and b.dat fails. Nothing is installed
        // from a release that is incomplete, so update.rar keeps its old content and there is no
        // hand-over.
        bool lastFails;
        bool handsOver;
    } cases[] = {
        {"a stale or planted update.rar", pinned("a.dat", "a"), "planted", "old", {"a"}, false, false},
        {"installed from its checked entry", pinned("update.rar", next), "planted", "old", {next}, false, true},
        {"its release did not arrive whole", pinned("update.rar", next) + pinned("b.dat", "b"), "planted", "old",
         {next, "b"}, true, false},
        {"current, an earlier hand-over failed", pinned("update.rar", next), next, "old", {}, false, true},
        {"current, no updater in place", pinned("update.rar", next), next, std::nullopt, {}, false, true},
        {"current and in place", pinned("update.rar", next), next, next, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("update.rar", c.rarBefore);
        if (c.exe) updater.writeFile("update.exe", *c.exe);
        publish(updater, c.list);
        TForm1& form = run(updater);
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            // With two arrivals the first is completed at i = 0, and the failure falls on i = 1.
            if (c.lastFails && i + 1 == c.arrivals.size()) {
                updater.services.failTransfer("连接超时");
            } else {
                updater.services.completeTransfer(c.arrivals[i]);
            }
        }
        virtualClock().advance(7500);
        ASSERT_TRUE(form.closed());
        EXPECT_EQ(updater.services.scripts, c.handsOver ? Texts{updater.path("\\Up_Update.bat")} : Texts{});
        EXPECT_EQ(updater.readFile("Up_Update.bat").has_value(), c.handsOver);
        EXPECT_EQ(updater.readFile("update.new"), c.handsOver ? std::optional(next) : std::nullopt)
            << "the copy the script moves, written before it starts";
        // The condition reads as (arrivals.empty() or handsOver) ? next : rarBefore. update.rar
        // holds the next updater either because it did so from the start or because this run
        // installed it; in the two other cases it keeps the planted content.
        EXPECT_EQ(updater.readFile("update.rar"), c.arrivals.empty() || c.handsOver ? next : c.rarBefore);
        EXPECT_EQ(updater.readFile("update.exe"), c.exe) << "left to the script";
    }
}

// With a root key: roots 1 to 3, release keys A (the publisher's) and B.
const core::Ed25519KeyPair kRoot1 = keyPair(21);
// Each key of this file has its own fill, apart from 7 for the publisher and 8 for the stranger's
// key above, so a signature by one cannot pass as that of another.
const core::Ed25519KeyPair kRoot2 = keyPair(22);
const core::Ed25519KeyPair kRoot3 = keyPair(23);
// A reference, so it is bound without reading kPublisher, which another source file initialises at
// start-up. A copy made here could be taken before that object has its value, as the order between
// source files is not fixed.
const core::Ed25519KeyPair& kReleaseA = kPublisher;
const core::Ed25519KeyPair kReleaseB = keyPair(12);

std::string rootKeyLine(const core::Ed25519KeyPair& root = kRoot1) {
    return "RootKey=" + core::base64Encode(root.publicKey) + "\r\n";
}

// One version of the keys file served under `name`, signed by the given roots in order.
void serveKeys(UpdaterFixture& updater, const std::string& name, core::KeysVersion version,
               const std::vector<core::Ed25519PublicKey>& releaseKeys, const std::vector<core::Ed25519KeyPair>& signers,
               std::optional<core::Ed25519PublicKey> newRoot = std::nullopt) {
    // The text is built once and every signer signs these same bytes. A change of root needs two
    // signers, the old root and the new one, and their signatures share one .sig file.
    const std::string text = core::releaseKeysText({.version = version, .releaseKeys = releaseKeys, .newRoot = newRoot});
    std::vector<core::Ed25519Signature> signatures;
    for (const core::Ed25519KeyPair& signer : signers) signatures.push_back(core::signReleaseKeys(signer, text));
    updater.services.served[served(name)] = text;
    updater.services.served[served(name + ".sig")] = core::keysSignatureText(signatures);
}

// The served history: version 1 lists A, version 2 lists B only. The newest is "keys.txt".
void serveRotation(UpdaterFixture& updater) {
    // Root 1 signs both versions, so this is a change of release keys and not of the root. An
    // updater that has recorded version 1 goes straight on to version 2; one without a record
    // takes version 1 as history.
    serveKeys(updater, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
    serveKeys(updater, "keys.txt", 2, {kReleaseB.publicKey}, {kRoot1});
}

std::string trustRecord(core::KeysVersion version, core::KeysVersion installed,
                        std::optional<core::Ed25519PublicKey> root = std::nullopt) {
    // version is the newest keys version that has been verified and installed the keys version of
    // the release in place, so the pair (2, 1) means that version 2 was seen while the release
    // still dates from version 1. root is written only when it is no longer the configured one.
    return core::keysRecordText({.version = version, .root = root, .installed = installed});
}

bool onlyKeysAndManifest(const Texts& downloads) {
    // The prefix keys. covers keys.txt, the numbered versions and their signatures. An empty list
    // of requests also gives true.
    return std::all_of(downloads.begin(), downloads.end(), [](const std::string& d) {
        return d.starts_with(served("keys.")) || d.starts_with(served("release.txt"));
    });
}

TEST(RootedUpdate, ARootNamesTheReleaseKeysAndTheRecordFollowsTheKeysVersion) {
    const std::string list = pinned("a.dat", "data");
    struct Case {
        const char* what;
        std::optional<std::string> installed;  // InstalledRelease.txt before
        std::optional<std::string> trusted;    // TrustedKeys.txt before
        std::function<void(UpdaterFixture&)> serve;
        std::string installedAfter;
        // Read together with installedAfter, this gives the place of the release: its keys version
        // first, then its number. Both files are checked byte for byte, since the next run starts
        // from them.
        std::string trustedAfter;
        // The root the configuration names. The two cases of a new installation set root 2; the
        // others keep root 1, including the one in which the trusted root moves on to root 3.
        core::Ed25519KeyPair configuredRoot = kRoot1;
    } cases[] = {
        {"the first keys file and release", std::nullopt, std::nullopt,
         [&](UpdaterFixture& u) {
             serveKeys(u, "keys.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             publish(u, list, 1, {.key = kReleaseA, .keysVersion = 1});
         },
         "1\r\n", trustRecord(1, 1)},
        {"after a leak: a lower number under the next keys version beats the thief's", "999999999999999998\r\n",
         trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             // Places are compared by keys version before release number. The thief's release
             // stands at (1, 999999999999999998) and the new one at (2, 2), so the new one is
             // higher although its number is far smaller.
             serveRotation(u);
             publish(u, list, 2, {.key = kReleaseB, .keysVersion = 2});
         },
         "2\r\n", trustRecord(2, 2)},
        {"a root rotated twice since the version last seen", "4\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             serveKeys(u, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             // Version 2 is signed by roots 1 and 2 and names root 2; version 3 is signed by roots
             // 2 and 3 and names root 3. The updater, which trusts root 1, can only reach root 3
             // by going through version 2, so both files have to be served.
             serveKeys(u, "keys.2.txt", 2, {kReleaseB.publicKey}, {kRoot1, kRoot2}, kRoot2.publicKey);
             serveKeys(u, "keys.txt", 3, {kReleaseB.publicKey}, {kRoot2, kRoot3}, kRoot3.publicKey);
             publish(u, list, 5, {.key = kReleaseB, .keysVersion = 3});
         },
         "5\r\n", trustRecord(3, 3, kRoot3.publicKey)},
        {"a release under an older keys version still listing its key", "4\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             serveKeys(u, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             // Version 2 adds key B and keeps A, so a release signed by A is still accepted, even
             // one numbered under keys version 1. The record then holds 2 as the version seen and
             // 1 as the version of the release.
             serveKeys(u, "keys.txt", 2, {kReleaseA.publicKey, kReleaseB.publicKey}, {kRoot1});
             publish(u, list, 5, {.key = kReleaseA, .keysVersion = 1});
         },
         "5\r\n", trustRecord(2, 1)},
        {"a new installation configured with the second root", std::nullopt, std::nullopt,
         [&](UpdaterFixture& u) {
             serveKeys(u, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             serveKeys(u, "keys.2.txt", 2, {kReleaseB.publicKey}, {kRoot1, kRoot2}, kRoot2.publicKey);
             // The newest file carries the signature of root 2 alone and names no new root. The
             // configured root 2 fits it directly, so the installation can start without tracing
             // the change from root 1, and no root needs to be recorded.
             serveKeys(u, "keys.txt", 3, {kReleaseB.publicKey}, {kRoot2});
             publish(u, list, 1, {.key = kReleaseB, .keysVersion = 3});
         },
         "1\r\n", trustRecord(3, 3), kRoot2},
        {"a new installation configured with the root of the newest", std::nullopt, std::nullopt,
         [&](UpdaterFixture& u) {
             serveKeys(u, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             // The newest file is the very one that brings in root 2, and both roots have signed
             // it. The configured root is the new one here, and its signature among the two is
             // enough to begin with.
             serveKeys(u, "keys.txt", 2, {kReleaseB.publicKey}, {kRoot1, kRoot2}, kRoot2.publicKey);
             publish(u, list, 1, {.key = kReleaseB, .keysVersion = 2});
         },
         "1\r\n", trustRecord(2, 2), kRoot2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        if (c.installed) updater.writeFile("InstalledRelease.txt", *c.installed);
        if (c.trusted) updater.writeFile("TrustedKeys.txt", *c.trusted);
        // The records are written first because they stand for an earlier run; what is served
        // belongs to this one.
        c.serve(updater);
        TForm1& form = run(updater, rootKeyLine(c.configuredRoot));
        EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat正在下载...")) << form.MemoUpdateLog.text();
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), c.installedAfter);
        EXPECT_EQ(updater.readFile("TrustedKeys.txt"), c.trustedAfter);
    }
}

TEST(RootedUpdate, KeysFilesComeFirstFreshFromTheMainServerInOrder) {
    UpdaterFixture updater;
    // Version 1 is on record, so keys.1.txt is served below but must not be asked for. The updater
    // learns from keys.txt that the newest version is 4 and then needs versions 2 and 3 to link
    // the two.
    updater.writeFile("TrustedKeys.txt", trustRecord(1, 1));
    serveKeys(updater, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
    serveKeys(updater, "keys.2.txt", 2, {kReleaseA.publicKey}, {kRoot1});
    serveKeys(updater, "keys.3.txt", 3, {kReleaseA.publicKey}, {kRoot1});
    serveKeys(updater, "keys.txt", 4, {kReleaseA.publicKey}, {kRoot1});
    publish(updater, pinned("a.dat", "data"), 1, {.key = kReleaseA, .keysVersion = 4});
    TForm1& form = run(updater, rootKeyLine());
    const std::string query = todayQuery();
    Texts expected;
    for (const char* name : {"keys.txt", "keys.2.txt", "keys.3.txt", "release.txt"}) {
        for (const std::string& file : {std::string(name), name + std::string(".sig")}) {
            expected.push_back(served(file) + query + " -> " + updater.path("Update\\" + file));
        }
    }
    // Four names with two files each make the 8 requests compared next. This check ensures that
    // begin() + 8 stays within the list.
    ASSERT_GE(updater.services.downloads.size(), expected.size());
    EXPECT_EQ(Texts(updater.services.downloads.begin(), updater.services.downloads.begin() + 8), expected)
        << "only the versions not seen, after the newest that names them";
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"密钥文件验证成功,密钥版本:4"));
}

// Refusals of the keys step or of the manifest under it: nothing fetched after, nothing
// installed, nothing recorded.
TEST(RootedUpdate, RefusalsNameWhatWasRefused) {
    const std::string list = pinned("a.dat", "data");
    struct Case {
        const char* what;
        std::string installed;
        std::string trusted;
        std::function<void(UpdaterFixture&)> serve;
        std::wstring line;
    } cases[] = {
        {"a removed release key, however good its signature", "2\r\n", trustRecord(2, 2),
         [&](UpdaterFixture& u) {
             // Key A was valid under version 1 and its signature is correct, but version 2 lists
             // only B. The manifest claims keys version 2, so neither its number nor its version
             // gives a reason to refuse, and the list of keys has to.
             serveRotation(u);
             publish(u, list, 3, {.key = kReleaseA, .keysVersion = 2});
         },
         L"release.txt签名验证失败(签名密钥不在密钥文件版本2所列的发布密钥中)."},
        {"the thief's next number under the old keys version", "2\r\n", trustRecord(2, 2),
         [&](UpdaterFixture& u) {
             // B is a listed key, so the signature passes and the place decides: (1,
             // 999999999999999999) lies below the installed (2, 2), however large the number is.
             serveRotation(u);
             publish(u, list, 999999999999999999u, {.key = kReleaseB, .keysVersion = 1});
         },
         L"发布版本999999999999999999的密钥版本1低于已安装版本的密钥版本2,拒绝降级."},
        {"a keys version above the keys file's", "1\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             // The keys file proves version 1 only. If the manifest's 7 were recorded, later
             // releases under versions 2 to 6 would count as older than this one.
             serveKeys(u, "keys.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             publish(u, list, 2, {.key = kReleaseA, .keysVersion = 7});
         },
         L"发布版本2的密钥版本7高于密钥文件的版本1,拒绝安装."},
        {"a keys file that went back", "2\r\n", trustRecord(2, 2),
         [&](UpdaterFixture& u) {
             // The file is signed by the right root and the release by the key it lists, so the
             // recorded version 2 is the only thing that shows it to be out of date.
             serveKeys(u, "keys.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             publish(u, list, 3, {.key = kReleaseA, .keysVersion = 1});
         },
         L"密钥文件keys.txt的版本1低于已记录的版本2,拒绝回退."},
        {"a root change signed by the old root only", "1\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             // The trusted root 1 has signed, but the file names root 2 without that root's own
             // signature, which a change of root requires.
             serveKeys(u, "keys.1.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             serveKeys(u, "keys.txt", 2, {kReleaseB.publicKey}, {kRoot1}, kRoot2.publicKey);
             publish(u, list, 2, {.key = kReleaseB, .keysVersion = 2});
         },
         L"密钥文件keys.txt签名验证失败(更换根密钥须由新旧根密钥共同签名)."},
        {"a root change signed by the new root only", "1\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             // The signature belongs to the root the file itself introduces. It is measured
             // against root 1, which is trusted so far, and so it fails before the change of root
             // is considered; hence the other log line.
             serveKeys(u, "keys.txt", 2, {kReleaseB.publicKey}, {kRoot2}, kRoot2.publicKey);
             publish(u, list, 2, {.key = kReleaseB, .keysVersion = 2});
         },
         L"密钥文件keys.txt签名验证失败(签名与根密钥不符)."},
        {"a keys file signed by another root", "1\r\n", "",
         [&](UpdaterFixture& u) {
             // No record exists here, so the configured root 1 is the only measure, and it does
             // not fit a file signed by root 2.
             serveKeys(u, "keys.txt", 1, {kReleaseA.publicKey}, {kRoot2});
             publish(u, list, 2, {.key = kReleaseA, .keysVersion = 1});
         },
         L"密钥文件keys.txt签名验证失败(签名与根密钥不符)."},
        {"an earlier version not served", "1\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             // The newest file says version 3 and the record says 1, so version 2 is needed in
             // between. The updater stops when it cannot fetch it and does not jump to version 3,
             // although root 1 signed that one.
             serveKeys(u, "keys.txt", 3, {kReleaseB.publicKey}, {kRoot1});
             publish(u, list, 2, {.key = kReleaseB, .keysVersion = 3});
         },
         L"密钥文件keys.2.txt下载失败,无法验证发布密钥."},
        {"no keys file at all", "1\r\n", "", [&](UpdaterFixture& u) { publish(u, list, 2); },
         L"密钥文件keys.txt下载失败,无法验证发布密钥."},
        {"a version claimed far past the trusted one", "1\r\n", trustRecord(1, 1),
         [&](UpdaterFixture& u) {
             // Following this claim would mean one request for each version in between. The
             // distance to the recorded version 1 is over 1000, so the run ends after keys.txt
             // without trying any of them.
             serveKeys(u, "keys.txt", 999999999999999999u, {kReleaseA.publicKey}, {kRoot1});
             publish(u, list, 2, {.key = kReleaseA, .keysVersion = 1});
         },
         L"密钥文件keys.txt的版本999999999999999999比已记录的版本1高出1000个以上,拒绝检查."},
        {"a record that is no record", "1\r\n", "version=one\r\n",
         [&](UpdaterFixture& u) {
             serveKeys(u, "keys.txt", 1, {kReleaseA.publicKey}, {kRoot1});
             publish(u, list, 2, {.key = kReleaseA, .keysVersion = 1});
         },
         L"密钥记录TrustedKeys.txt无效,无法检查密钥版本."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("updatelist.txt", "old list");
        updater.writeFile("a.dat", "old data");
        updater.writeFile("InstalledRelease.txt", c.installed);
        // An empty text stands for no record at all, which is not the same as an empty file; the
        // check after the run expects the file to be absent still.
        if (!c.trusted.empty()) updater.writeFile("TrustedKeys.txt", c.trusted);
        c.serve(updater);
        TForm1& form = run(updater, rootKeyLine());
        EXPECT_EQ(form.MemoUpdateLog.lines().back(), c.line);
        EXPECT_TRUE(onlyKeysAndManifest(updater.services.downloads)) << "nothing fetched after the refusal";
        // Two files for keys.txt and two for either keys.2.txt or release.txt make 4. The case
        // with the far version would run into huge numbers here if its limit did not hold.
        EXPECT_LE(updater.services.downloads.size(), 4u) << "the newest, and one earlier version at most";
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), c.installed);
        EXPECT_EQ(updater.readFile("TrustedKeys.txt"), c.trusted.empty() ? std::nullopt : std::optional(c.trusted));
        EXPECT_EQ(updater.readFile("updatelist.txt"), "old list");
        EXPECT_EQ(updater.readFile("a.dat"), "old data");
        EXPECT_TRUE(updater.services.transfers.empty());
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        virtualClock().advance(3000);
        EXPECT_TRUE(form.closed());
    }
}

TEST(RootedUpdate, ARootKeyThatIsNoKeyFetchesNothing) {
    UpdaterFixture updater;
    publish(updater, pinned("a.dat", "data"));
    // The public key in the second line is valid. The run must still end: a root key that cannot
    // be read does not fall back to the release key.
    TForm1& form = run(updater, "RootKey=" + core::base64Encode(kRoot1.publicKey).substr(1) + "\r\n" + publicKeyLine());
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"配置文件中的根公钥无效(Base64 文本长度不是4的倍数).");
    EXPECT_TRUE(updater.services.downloads.empty());
}

// The manifest served, as the updater reads it.
core::ReleaseManifest servedManifest(UpdaterFixture& updater) {
    // Call this only after a release has been published: at throws when release.txt is not served,
    // and the parsed manifest is taken without a check, so the text has to be a valid one.
    return *core::parseReleaseManifest(updater.services.served.at(served("release.txt"))).manifest;
}

// A machine number the draw leaves out of a 1 % rollout of the release served.
core::MachineNumber machineOutside(UpdaterFixture& updater) {
    core::ReleaseManifest manifest = servedManifest(updater);
    // Asks for a 1 % rollout whatever the served manifest says, so the number is found in the same
    // way for cases with 100 % or no rollout.
    manifest.rollout = 1u;
    core::MachineNumber number = 1;
    while (core::rolloutTakes(number, manifest)) ++number;
    // The draw depends on the manifest as well as on the number, so a number found for one release
    // need not be outside for another. Counting up from 1 gives the same result each time for the
    // same release.
    return number;
}

TEST(SignedUpdateRollout, AMachineOutsideTheRolloutWaitsWithoutFailing) {
    const std::string list = pinned("a.dat", "data");
    struct Case {
        const char* what;
        std::optional<std::string> installed;
        std::optional<unsigned> rollout;
        // In the last case this equals the recorded release. The machine already has it, so the
        // draw that would hold it back at 1 % must not apply.
        core::ReleaseNumber release;
        std::optional<std::wstring> held;  // the line when held back
    } cases[] = {
        {"outside a 1 % rollout", "2\r\n", 1u, 3, L"发布版本3正在分批发布,本机稍后更新."},
        {"the whole rollout", "2\r\n", 100u, 3, std::nullopt},
        {"no rollout", "2\r\n", std::nullopt, 3, std::nullopt},
        {"the release this machine already took", "3\r\n", 1u, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        if (c.installed) updater.writeFile("InstalledRelease.txt", *c.installed);
        publish(updater, list, c.release, {.key = kPublisher, .keysVersion = 0, .rollout = c.rollout});
        // Has to follow publish, since machineOutside reads the served manifest. The kept number
        // is used as it is, which makes the outcome certain where a fresh draw would leave it to
        // chance.
        updater.writeFile("MachineNumber.txt", core::machineNumberText(machineOutside(updater)) + "\r\n");
        TForm1& form = run(updater);
        if (!c.held) {
            EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat正在下载...")) << form.MemoUpdateLog.text();
            EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "3\r\n");
            continue;
        }
        EXPECT_EQ(form.MemoUpdateLog.lines().back(), *c.held);
        EXPECT_TRUE(onlyKeysAndManifest(updater.services.downloads)) << "nothing fetched after the manifest";
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), c.installed) << "nothing recorded";
        EXPECT_TRUE(updater.services.transfers.empty());
        // Waiting is no failure: the icon must not show one, and the run closes as if there were
        // nothing to update, with exit code 2.
        EXPECT_NE(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        virtualClock().advance(1500);
        EXPECT_TRUE(form.closed()) << "a run with nothing to update";
        EXPECT_EQ(form.exitCode(), 2);
    }
}

TEST(SignedUpdateRollout, TheMachineNumberIsDrawnOnceAndTheFloorStillHolds) {
    UpdaterFixture updater;
    updater.writeFile("InstalledRelease.txt", "4\r\n");
    publish(updater, pinned("a.dat", "data"), 3, {.key = kPublisher, .keysVersion = 0, .rollout = 50u});
    TForm1& form = run(updater);
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"发布版本3低于已安装的版本4,拒绝降级.");
    // Release 3 lies below the installed 4, and this is settled before the rollout is looked at. A
    // number drawn here would be kept for all later releases.
    EXPECT_FALSE(updater.readFile("MachineNumber.txt")) << "no draw for a release refused before it";

    // A second fixture with no records, so the release passes the floor and a number has to be
    // drawn.
    UpdaterFixture drawing;
    publish(drawing, pinned("a.dat", "data"), 3, {.key = kPublisher, .keysVersion = 0, .rollout = 50u});
    run(drawing);
    const std::optional<std::string> kept = drawing.readFile("MachineNumber.txt");
    ASSERT_TRUE(kept);
    const std::optional<core::MachineNumber> number = core::parseMachineNumber(core::withoutFinalLineBreak(*kept));
    ASSERT_TRUE(number) << *kept;
    // The drawn number is not known in advance and may fall on either side of 50 %. The test
    // repeats the decision with the kept number: the release is recorded exactly when that number
    // is taken.
    EXPECT_EQ(drawing.readFile("InstalledRelease.txt").has_value(), core::rolloutTakes(*number, servedManifest(drawing)))
        << "the kept number is the one that decided";
}

// The names the record of installed files holds, or nothing when it is not the updater's.
std::optional<Texts> recordedNames(UpdaterFixture& updater) {
    const std::optional<std::string> text = updater.readFile("InstalledFiles.txt");
    if (!text) return std::nullopt;
    // Both an absent file and one that does not parse give nullopt, so a test that compares with
    // names fails in either case.
    const auto files = core::parseInstalledFiles(*text, winui::systemLeadBytes());
    if (!files) return std::nullopt;
    Texts names;
    // The folder already ends in a backslash, as in plugins\\, so joining the two parts gives the
    // path.
    for (const core::InstalledFile& file : *files) names.push_back(file.folder + file.name);
    return names;
}

// Through the window: the files the installed release had and release 2 drops go in its
// install stage (the one changed since stays), come back when the watch takes the release
// back, and the record follows the release that stands.
TEST(SignedUpdateDroppedFiles, FilesTheReleaseDroppedGoWithItsInstallAndComeBackWithItsTakeBack) {
    // Neither file is in release 2. old.dll is recorded with the hash of the bytes it has on disk,
    // so it may be deleted; kept.txt is recorded with the hash of other bytes than the user's, and
    // this difference is what protects it.
    const std::string before = core::installedFilesText({{"old.dll", "plugins\\", core::sha256("old plugin")},
                                                          {"kept.txt", "", core::sha256("as installed")}});
    for (const bool takenBack : {false, true}) {
        SCOPED_TRACE(takenBack ? "taken back by its watch" : "the release stands");
        UpdaterFixture updater;
        updater.makeFolder("plugins");
        updater.writeFile("plugins\\old.dll", "old plugin");
        updater.writeFile("kept.txt", "changed by the user");
        updater.writeFile("main.exe", "old main");
        updater.writeFile("InstalledFiles.txt", before);
        // The main program will end with code 3. This has an effect only in the round that sets
        // HealthCheckSeconds; without the watch the release stands, whatever the program returns.
        updater.services.watchedExitCode = 3;
        publish(updater, pinned("main.exe", "new main"), 2);
        TForm1& form = run(updater, publicKeyLine() + "ProcessName=main.exe\r\n" +
                                        (takenBack ? "HealthCheckSeconds=5\r\n" : ""));
        // The deletion belongs to the install stage, so it comes only after the last file has
        // arrived. The clock then has to move for the install and, in the second round, the
        // take-back to happen.
        updater.services.completeTransfer("new main");
        virtualClock().advance(200);
        EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"old.dll已不在本次发布中,将被删除..."));
        EXPECT_EQ(updater.readFile("kept.txt"), "changed by the user");
        EXPECT_EQ(updater.readFile("main.exe"), takenBack ? "old main" : "new main");
        EXPECT_EQ(updater.readFile("plugins\\old.dll"), takenBack ? std::optional<std::string>("old plugin") : std::nullopt);
        if (takenBack) {
            EXPECT_EQ(updater.readFile("InstalledFiles.txt"), before) << "the record of the release back in place";
        } else {
            // The record now lists what release 2 installed. kept.txt is still on disk but no
            // longer in the record, so a later release will not consider it for deletion.
            EXPECT_EQ(recordedNames(updater), Texts{"main.exe"});
        }
    }
}

// Once a release stands, a record that cannot be written (held open by another program)
// costs its own line and nothing else: the release stays installed, its package starts and
// the run ends as a success; a take-back keeps every line of its own.
TEST(SignedUpdateRecords, RecordThatCannotBeWrittenAfterTheReleaseStandsCostsOnlyItsLine) {
    struct Case {
        const char* what;
        const char* record;
        std::string config;
        // nullopt in the case where the release stands. The other case ends the program with code
        // 3 while it is being watched, which takes the release back and so leads to a write of the
        // refused releases.
        std::optional<std::uint32_t> exitCode;
    } cases[] = {
        {"the installed files, the release standing", "InstalledFiles.txt", "", std::nullopt},
        {"the refused releases, the release taken back", "RefusedReleases.txt", "HealthCheckSeconds=5\r\n", 3u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("main.exe", "old main");
        // Both records must exist and be readable: the file to be held has to be there, and a
        // record that cannot be read would end the run before any download. The 7 concerns another
        // release than the 2 published here.
        updater.writeFile("InstalledFiles.txt", core::installedFilesText({}));
        updater.writeFile("RefusedReleases.txt", "7\r\n");
        updater.services.watchedExitCode = c.exitCode;
        publish(updater, pinned("main.exe", "new main") + pinned("pack.exe", "package"), 2);
        TForm1& form = run(updater, publicKeyLine() + "ProcessName=main.exe\r\nZipFileName=pack.exe\r\n" + c.config);
        const std::optional<std::string> record = updater.readFile(c.record);
        // Held only after run has returned. The records are read at the start and written after
        // the install, so this blocks the write alone and leaves the start of the run undisturbed.
        std::optional<HeldFile> held(std::in_place, updater.path(c.record));
        updater.services.completeTransfer("new main");
        updater.services.completeTransfer("package");
        virtualClock().advance(200);
        held.reset();
        EXPECT_EQ(updater.readFile(c.record), record);
        const Lines log = form.MemoUpdateLog.lines();
        // Looks for the path and not for a fixed wording, since each record has its own message.
        // The iterator points into the copy in log, which stays unchanged while the form goes on
        // writing.
        const auto unwritable = std::find_if(log.begin(), log.end(), [&](const std::wstring& line) {
            return line.find(winui::wideFromAnsi(updater.path(c.record))) != std::wstring::npos;
        });
        ASSERT_NE(unwritable, log.end()) << "the record's line: " << form.MemoUpdateLog.text();
        if (!c.exitCode) {
            EXPECT_EQ(updater.readFile("main.exe"), "new main");
            // The next line reports the finished install, which shows that the run went on
            // directly after the failed write.
            EXPECT_EQ(*(unwritable + 1), L"更新文件安装完成.");
            EXPECT_EQ(updater.services.started,
                      Texts{"\"" + updater.path("pack.exe") + "\" -y @ " + std::to_string(SW_SHOW)});
            virtualClock().advance(4500);
            EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"程序更新成功...");
            EXPECT_NE(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        } else {
            EXPECT_EQ(updater.readFile("main.exe"), "old main");
            // The take-back reports the reason and the restored files first, and the line about
            // the record comes last. It must not displace either of the other two.
            EXPECT_EQ(Lines(log.end() - 3, log.end()),
                      (Lines{L"-->主程序启动后异常退出(退出代码:3),正在撤回本次更新...", L"已恢复原有文件.", *unwritable}));
            EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        }
        virtualClock().advance(4500);
        EXPECT_TRUE(form.closed());
    }
}

// After a leak: the thief's release 999999999999999998 was taken under keys version 1, and
// the publisher's release 3 under keys version 2 meets a record that cannot be written. The
// place recorded stays at or below the truth, so the next run takes release 3.
TEST(RootedUpdate, ARecordWriteCutShortNeverPutsTheInstalledPlaceAhead) {
    const std::string list = pinned("a.dat", "data");
    // The write order is: keys version seen, release number, keys version of the release. If the
    // second write fails, the place stays (1, 999999999999999998); if the third fails, it is (1,
    // 3). Both lie below the true (2, 3). Writing the installed keys version before the number
    // could leave (2, 999999999999999998), and that would refuse release 3 for good.
    const struct {
        const char* what;
        // The second case starts with version 2 already seen, so the keys step has nothing new to
        // write and the run reaches the write of the release record before the held file stops it.
        std::string trusted;     // TrustedKeys.txt before
        const char* held;        // the record that cannot be written
        std::string installedCut;
        std::string trustedCut;
    } cases[] = {
        {"the release record", trustRecord(1, 1), "InstalledRelease.txt", "999999999999999998\r\n",
         trustRecord(2, 1)},
        {"the keys record, after the release record", trustRecord(2, 1), "TrustedKeys.txt", "3\r\n",
         trustRecord(2, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("InstalledRelease.txt", "999999999999999998\r\n");
        updater.writeFile("TrustedKeys.txt", c.trusted);
        serveRotation(updater);
        publish(updater, list, 3, {.key = kReleaseB, .keysVersion = 2});
        std::optional<HeldFile> held(std::in_place, updater.path(c.held));
        TForm1& cut = run(updater, rootKeyLine());
        held.reset();
        // The download must not start while the place is only half recorded; the run ends as a
        // failure and leaves the rest to the next one.
        EXPECT_FALSE(contains(cut.MemoUpdateLog.lines(), L"a.dat正在下载...")) << cut.MemoUpdateLog.text();
        EXPECT_EQ(cut.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), c.installedCut);
        EXPECT_EQ(updater.readFile("TrustedKeys.txt"), c.trustedCut);
        // Ends the first run so that the second can start in the same folder. The reference cut is
        // not to be used after this.
        updater.destroyForm();

        updater.services.downloads.clear();
        // The held file has been released, so this run can write both records. It begins with
        // whatever the first one left and must end at the same place in both cases.
        TForm1& next = run(updater, rootKeyLine());
        EXPECT_TRUE(contains(next.MemoUpdateLog.lines(), L"a.dat正在下载...")) << next.MemoUpdateLog.text();
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "3\r\n");
        EXPECT_EQ(updater.readFile("TrustedKeys.txt"), trustRecord(2, 2));
    }
}

// A walk that passed is kept whatever becomes of the release after it, so that the older
// keys file, served again with a release by the removed key, is refused on the next run.
TEST(RootedUpdate, AVerifiedWalkIsRecordedAlsoWhenNoReleaseIsTaken) {
    const std::string list = pinned("a.dat", "data");
    const struct {
        const char* what;
        std::function<void(UpdaterFixture&)> serve;
        std::wstring line;
    } cases[] = {
        {"a release refused as expired",
         [&](UpdaterFixture& u) {
             // Serves the manifest alone, without any list. The run is refused on the date before
             // a list would be fetched, so none is needed.
             const std::string text = manifestOf(mirrorList(), list, 3, "2020-02-29", 2);
             serveManifest(u, text, kReleaseB);
         },
         L"发布版本3的有效期至2020-02-29,已过期."},
        {"a release this machine refused",
         [&](UpdaterFixture& u) {
             publish(u, list, 3, {.key = kReleaseB, .keysVersion = 2});
             // The entry means keys version 2 and release 3, the place of the release just
             // published.
             u.writeFile("RefusedReleases.txt", "2:3\r\n");
         },
         L"发布版本3曾在本机未通过主程序运行检查,拒绝安装."},
        {"a rollout this machine is not yet among",
         [&](UpdaterFixture& u) {
             publish(u, list, 3, {.key = kReleaseB, .keysVersion = 2, .rollout = 1u});
             // The rollout is 1 %, and the number is chosen outside it after publish has served
             // the manifest the draw depends on.
             u.writeFile("MachineNumber.txt", core::machineNumberText(machineOutside(u)) + "\r\n");
         },
         L"发布版本3正在分批发布,本机稍后更新."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("InstalledRelease.txt", "2\r\n");
        updater.writeFile("TrustedKeys.txt", trustRecord(1, 1));
        serveRotation(updater);
        c.serve(updater);
        TForm1& refused = run(updater, rootKeyLine());
        EXPECT_EQ(refused.MemoUpdateLog.lines().back(), c.line);
        // The first number has moved from 1 to 2 and the second has not. Raising the second
        // without taking a release would claim a higher place than the machine has.
        EXPECT_EQ(updater.readFile("TrustedKeys.txt"), trustRecord(2, 1)) << "the walk, and the installed keys version as it was";
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "2\r\n");
        updater.destroyForm();

        // The thief's replay: version 1 as the newest, a higher release by the removed key A.
        updater.services.served.clear();
        updater.services.downloads.clear();
        // Root 1 did sign this file and A is the key it lists. Had the first run not recorded
        // version 2, the record would still say 1, the file would pass, and release 4 would be
        // installed over 2.
        serveKeys(updater, "keys.txt", 1, {kReleaseA.publicKey}, {kRoot1});
        publish(updater, list, 4, {.key = kReleaseA, .keysVersion = 1});
        TForm1& replay = run(updater, rootKeyLine());
        EXPECT_EQ(replay.MemoUpdateLog.lines().back(), L"密钥文件keys.txt的版本1低于已记录的版本2,拒绝回退.");
        EXPECT_EQ(updater.readFile("InstalledRelease.txt"), "2\r\n");
    }
}

// The record of refused releases tells releases apart by place under a root: the thief's
// release 3 under keys version 1, refused here, does not refuse the publisher's release 3
// under keys version 2. A record of numbers alone, as older updaters wrote it, refuses the
// number without a root as before.
TEST(SignedUpdateRefusedRelease, RefusedReleasesAreMatchedByPlaceUnderARoot) {
    const std::string list = pinned("a.dat", "data");
    const std::wstring refusedLine = L"发布版本3曾在本机未通过主程序运行检查,拒绝安装.";
    const struct {
        const char* what;
        bool rooted;
        // Entries read keysVersion:number, or the number alone. Release 3 under keys version 2 is
        // offered throughout. With a root, only 2:3 matches; 1:3 names another place, and a plain
        // 3 names no keys version above 0.
        std::string record;
        bool taken;
    } cases[] = {
        {"the same place", true, "2:3\r\n", false},
        {"the same number under the leaked keys version", true, "1:3\r\n", true},
        {"an older record's number, under a root", true, "3\r\n", true},
        {"an older record's number, without a root", false, "3\r\n", false},
        {"a place's number, without a root", false, "1:3\r\n", false},
        {"another number", true, "1:3\r\n2:4\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("InstalledRelease.txt", "2\r\n");
        updater.writeFile("RefusedReleases.txt", c.record);
        if (c.rooted) {
            // The installed release dates from keys version 1, so the new one at (2, 3) is above
            // it and the record of refusals is left to decide.
            updater.writeFile("TrustedKeys.txt", trustRecord(2, 1));
            serveRotation(updater);
        }
        // The manifest names keys version 2 even without a root. The entry 1:3 refuses it there
        // all the same, because without a keys file the number alone is compared.
        publish(updater, list, 3, {.key = c.rooted ? kReleaseB : kPublisher, .keysVersion = 2});
        TForm1& form = run(updater, c.rooted ? rootKeyLine() : publicKeyLine());
        EXPECT_EQ(contains(form.MemoUpdateLog.lines(), L"a.dat正在下载..."), c.taken) << form.MemoUpdateLog.text();
        // Compares two truth values: the refusal must be the last line when the release is not
        // taken, and must not be when it is.
        EXPECT_EQ(form.MemoUpdateLog.lines().back() == refusedLine, !c.taken);
        EXPECT_EQ(updater.readFile("RefusedReleases.txt"), c.record);
    }
}

// A release whose main program fails its check is recorded by its place, and the next run
// refuses it.
TEST(SignedUpdateRefusedRelease, AReleaseTakenBackIsRecordedAndRefusedNextTime) {
    const std::string list = pinned("main.exe", "new");
    const struct {
        const char* what;
        bool rooted;
        core::KeysVersion keysVersion;
        // The form follows the keys version in the manifest and not the kind of check: version 0
        // gives 3, version 2 gives 2:3 with a root as well as without.
        std::string record;
    } cases[] = {
        {"published without a keys file", false, 0, "3\r\n"},
        {"under keys version 2, checked with the release key", false, 2, "2:3\r\n"},
        {"under keys version 2, checked with a root", true, 2, "2:3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        updater.writeFile("main.exe", "old main");
        if (c.rooted) {
            updater.writeFile("TrustedKeys.txt", trustRecord(2, 2));
            serveRotation(updater);
        }
        publish(updater, list, 3, {.key = c.rooted ? kReleaseB : kPublisher, .keysVersion = c.keysVersion});
        const std::string config =
            (c.rooted ? rootKeyLine() : publicKeyLine()) + "ProcessName=main.exe\r\nHealthCheckSeconds=5\r\n";
        updater.services.watchedExitCode = 3;
        TForm1& failed = run(updater, config);
        updater.services.completeTransfer("new");
        // The program has already ended with code 3, so the first poll finds it and the release is
        // taken back long before the 5 seconds are over.
        virtualClock().advance(HealthCheck::kPollMs);
        EXPECT_EQ(updater.readFile("main.exe"), "old main");
        EXPECT_EQ(failed.MemoUpdateLog.lines().back(), L"发布版本3已记录为本机拒绝安装的版本.");
        EXPECT_EQ(updater.readFile("RefusedReleases.txt"), c.record);
        updater.destroyForm();

        updater.services.downloads.clear();
        // The same release is served and the main program would fail again. The record has to stop
        // it before the download, so no transfer is completed in this run.
        TForm1& again = run(updater, config);
        EXPECT_EQ(again.MemoUpdateLog.lines().back(), L"发布版本3曾在本机未通过主程序运行检查,拒绝安装.");
        EXPECT_EQ(updater.readFile("main.exe"), "old main");
    }
}

// Every record is read one way: one that is there but holds no text the updater writes ends
// the run before anything is fetched, and stays as it is.
TEST(SignedUpdateRecords, AnUnreadableRecordEndsTheRunBeforeAnythingIsFetched) {
    const struct {
        const char* file;
        // The two records of releases appear with and without a root, as the updater reads them in
        // both ways of checking; the message is the same.
        bool rooted;
        std::wstring line;
    } cases[] = {
        {"TrustedKeys.txt", true, L"密钥记录TrustedKeys.txt无效,无法检查密钥版本."},
        {"InstalledRelease.txt", false, L"已安装版本记录InstalledRelease.txt无效,无法检查发布版本."},
        {"InstalledRelease.txt", true, L"已安装版本记录InstalledRelease.txt无效,无法检查发布版本."},
        {"RefusedReleases.txt", false, L"拒绝安装版本记录RefusedReleases.txt无效,无法检查发布版本."},
        {"RefusedReleases.txt", true, L"拒绝安装版本记录RefusedReleases.txt无效,无法检查发布版本."},
        {"InstalledFiles.txt", false, L"已安装文件记录InstalledFiles.txt无效,无法检查要删除的文件."},
        {"MachineNumber.txt", false, L"本机编号记录MachineNumber.txt无效,无法检查分批发布."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.rooted ? " under a root" : ""));
        UpdaterFixture updater;
        updater.writeFile("a.dat", "old data");
        // Written for one record at a time, so the log line can be traced to it. The release below
        // has no rollout, yet a broken MachineNumber.txt still ends the run: the record is read
        // whether or not it will be needed.
        updater.writeFile(c.file, "not a record\r\n");
        if (c.rooted) serveRotation(updater);
        publish(updater, pinned("a.dat", "data"), 3, {.key = c.rooted ? kReleaseB : kPublisher, .keysVersion = 2});
        TForm1& form = run(updater, c.rooted ? rootKeyLine() : publicKeyLine());
        EXPECT_EQ(form.MemoUpdateLog.lines().back(), c.line);
        // Not even the manifest or a keys file is requested, so the records are read before the
        // first contact with the server.
        EXPECT_EQ(updater.services.downloads, Texts{});
        EXPECT_EQ(updater.readFile(c.file), "not a record\r\n");
        EXPECT_EQ(updater.readFile("a.dat"), "old data");
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    }
    // Without a root the trusted keys are not read: a broken one does not stand in the way.
    UpdaterFixture updater;
    // The same content that ended the run under a root in the first case above.
    updater.writeFile("TrustedKeys.txt", "not a record\r\n");
    publish(updater, pinned("a.dat", "data"), 3);
    TForm1& form = run(updater);
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"a.dat正在下载...")) << form.MemoUpdateLog.text();
}

}  // namespace
