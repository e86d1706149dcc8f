#include "signed_release.h"
#include "updater_fixture.h"

#include "core/delta_codec.h"
#include "core/http_transfer.h"
#include "core/match_patch.h"
#include "core/patch_list.h"
#include "core/sha256.h"
#include "string_bytes.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <random>

namespace {

using namespace signed_release;
using testing_support::UpdaterFixture;
using namespace string_bytes;

// A release of a program: text-like bytes that compress, with one place that says which.
std::string program(int version) {
    static const char* const words[] = {"update ", "file ", "mirror ", "release ", "patch ", "下载 ", "完成 "};
    std::mt19937 random(11);
    std::string bytes;
    while (bytes.size() < 300000) bytes += words[random() % 7];
    bytes.replace(150000, 12, "version " + std::to_string(version) + "  ");
    return bytes;
}

std::string patchOf(const std::string& base, const std::string& target) {
    const std::vector<std::uint8_t> patch = core::makePatch(bytesOf(base), bytesOf(target));
    return {patch.begin(), patch.end()};
}

std::string compressedOf(const std::string& whole) {
    StringSource source(whole);
    StringSink sink;
    core::compressWhole(source, whole.size(), sink);
    return sink.bytes;
}

const std::string kOld = program(1);
const std::string kNew = program(3);

// A release of app.exe (release 3) with a patch from release 1 and the compressed file,
// their bytes on the mirror as given.
struct DeltaRelease {
    std::string patch = patchOf(kOld, kNew);
    std::string compressed = compressedOf(kNew);
    // What the patch list says the patch is; the served bytes unless a case spoils them.
    std::string listedPatch = patch;

    std::string patchList() const {
        return core::patchListText({
            {.file = "app.exe", .base = core::sha256(kOld), .servedName = "delta/from-1.patch",
             .size = listedPatch.size(), .digest = core::sha256(listedPatch)},
            {.file = "app.exe", .base = std::nullopt, .servedName = "delta/whole.zst", .size = compressed.size(),
             .digest = core::sha256(compressed)},
        });
    }
};

std::string mirrored(const std::string& name) { return std::string(kMirror) + name; }

// The transfer in flight fetches this file from the mirror.
void expectFetching(UpdaterFixture& updater, const std::string& name, const std::string& what) {
    const std::string url = updater.services.latestTransfer()->url;
    EXPECT_EQ(url.substr(0, url.find('?')), mirrored(name)) << what;
}

// Runs the updater on a folder whose app.exe holds `installed`, with `release` on the mirror.
TForm1& runOver(UpdaterFixture& updater, const std::string& installed, const DeltaRelease& release) {
    updater.writeFile("app.exe", installed);
    publish(updater, pinned("app.exe", kNew), 3, {}, release.patchList());
    return run(updater);
}

TEST(DeltaUpdate, PatchFromTheInstalledReleaseIsTheOneFetched) {
    UpdaterFixture updater;
    const DeltaRelease release;
    TForm1& form = runOver(updater, kOld, release);
    ASSERT_LT(release.patch.size(), release.compressed.size());
    ASSERT_LT(release.compressed.size(), kNew.size());

    expectFetching(updater, "delta/from-1.patch", "the smallest way: the patch from the installed file");
    EXPECT_EQ(updater.services.latestTransfer()->expected.size, static_cast<std::int64_t>(release.patch.size()))
        << "held to the patch's listed size";
    EXPECT_EQ(updater.services.latestTransfer()->file, updater.path("Update\\from-1.patch"));
    updater.services.completeTransfer(release.patch);

    EXPECT_EQ(updater.readFile("app.exe"), kNew);
    const Lines log = form.MemoUpdateLog.lines();
    EXPECT_TRUE(contains(log, L"patchlist.txt验证成功."));
    EXPECT_TRUE(contains(log, L"app.exe使用差异更新: " + winui::wideFromUtf8(core::kilobytesText(release.patch.size())) +
                                  L" (完整文件 293 KB)"));
    EXPECT_TRUE(contains(log, L"-->app.exe校验成功. "));
    // The size fields show what travelled: the patch, not the file.
    EXPECT_EQ(form.Edit_DownLoadSize_B.text(), winui::decimal(static_cast<long long>(release.patch.size() / 1024)));
    EXPECT_FALSE(updater.readFile("Update\\from-1.patch")) << "the patch is not kept";
}

TEST(DeltaUpdate, HandChangedFileGetsTheCompressedFile) {
    UpdaterFixture updater;
    const DeltaRelease release;
    TForm1& form = runOver(updater, kOld + "changed by hand", release);
    expectFetching(updater, "delta/whole.zst", "no patch starts from this file");
    updater.services.completeTransfer(release.compressed);
    EXPECT_EQ(updater.readFile("app.exe"), kNew);
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(),
                         L"app.exe使用压缩文件更新: " + winui::wideFromUtf8(core::kilobytesText(release.compressed.size())) +
                             L" (完整文件 293 KB)"));
}

// Each failure of the patch ends with the right file from the next way, and the log says
// why and what comes next.
TEST(DeltaUpdate, EachFailureFallsBackToTheNextSmallerWay) {
    const std::string garbage = "this is no zstd frame at all, only text that hashes as listed";
    struct Case {
        const char* what;
        std::function<void(DeltaRelease&)> spoil;  // how the patch list and mirror differ
        std::function<void(UpdaterFixture&, const DeltaRelease&)> endPatch;
        std::wstring line;
    } cases[] = {
        {"a patch whose bytes are not what the list names", [](DeltaRelease&) {},
         [](UpdaterFixture& u, const DeltaRelease& r) {
             std::string bad = r.patch;
             bad[bad.size() / 2] ^= 1;
             u.services.completeTransfer(bad);
         },
         L"-->app.exe差异文件校验失败. 改为下载压缩文件"},
        {"a listed patch that does not decode", [&](DeltaRelease& r) { r.listedPatch = garbage; },
         [&](UpdaterFixture& u, const DeltaRelease&) { u.services.completeTransfer(garbage); },
         L"-->app.exe差异文件无法解出(数据损坏或不适用于本地文件). 改为下载压缩文件"},
        {"a patch to another file", [](DeltaRelease& r) { r.listedPatch = patchOf(kOld, program(2)); },
         [](UpdaterFixture& u, const DeltaRelease&) { u.services.completeTransfer(patchOf(kOld, program(2))); },
         L"-->app.exe校验失败. 改为下载压缩文件"},
        {"a patch transfer that fails", [](DeltaRelease&) {},
         [](UpdaterFixture& u, const DeltaRelease&) { u.services.failTransfer("连接超时"); },
         L"-->app.exe差异文件下载失败: 连接超时 改为下载压缩文件"},
    };
    for (Case& c : cases) {
        UpdaterFixture updater;
        DeltaRelease release;
        c.spoil(release);
        TForm1& form = runOver(updater, kOld, release);
        expectFetching(updater, "delta/from-1.patch", c.what);
        c.endPatch(updater, release);
        EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), c.line)) << c.what;
        EXPECT_EQ(updater.readFile("app.exe"), kOld) << c.what << ": nothing installed yet";
        expectFetching(updater, "delta/whole.zst", c.what);
        updater.services.completeTransfer(release.compressed);
        EXPECT_EQ(updater.readFile("app.exe"), kNew) << c.what;
        EXPECT_EQ(updater.services.transfers.size(), 2u) << c.what;
    }
}

TEST(DeltaUpdate, PlainFileAfterThePatchAndTheCompressedFile) {
    UpdaterFixture updater;
    const DeltaRelease release;
    TForm1& form = runOver(updater, kOld, release);
    updater.services.failTransfer("连接超时");
    std::string broken = release.compressed;
    broken.resize(broken.size() / 2);
    updater.services.completeTransfer(broken);
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), L"-->app.exe压缩文件校验失败. 改为下载完整文件"));
    expectFetching(updater, "app.exe", "the plain file last");
    updater.services.completeTransfer(kNew);
    EXPECT_EQ(updater.readFile("app.exe"), kNew);
}

// A release of a program whose code moved: records of an opcode, three bytes and the address
// of another record, with `inserted` records put in early, so that the records after them
// and every address of them change. A match patch beats a zstd patch on such a pair.
std::string movedProgram(std::size_t inserted) {
    std::mt19937 random(5);
    constexpr std::size_t records = 40000;
    const auto addressOf = [&](std::size_t record) {
        return static_cast<std::uint32_t>(0x401000 + 8 * (record + (record >= 200 ? inserted : 0)));
    };
    std::string bytes;
    for (std::size_t r = 0; r < records; ++r) {
        if (r == 200) bytes.append(8 * inserted, '\x90');
        const std::uint32_t target = addressOf(random() % records);
        bytes += '\xe8';
        for (int i = 0; i < 3; ++i) bytes += static_cast<char>(random());
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(target >> shift);
    }
    return bytes;
}

std::string matchPatchOf(const std::string& base, const std::string& target) {
    const std::vector<std::uint8_t> patch = core::makeMatchPatch(bytesOf(base), bytesOf(target));
    return {patch.begin(), patch.end()};
}

const std::string kMovedOld = movedProgram(0);
const std::string kMovedNew = movedProgram(3);

// A release of the moved program with a match patch and a zstd patch from release 1, the
// compressed file, and a line of a way no updater knows yet, listed smallest of all.
struct MatchRelease {
    std::string matchPatch = matchPatchOf(kMovedOld, kMovedNew);
    std::string listedMatchPatch = matchPatch;
    std::string patch = patchOf(kMovedOld, kMovedNew);
    std::string compressed = compressedOf(kMovedNew);

    std::string patchList() const {
        return core::patchListText({
            {.file = "app.exe", .way = "future", .base = core::sha256(kMovedOld), .servedName = "delta/from-1.future",
             .size = 1, .digest = core::sha256("x")},
            {.file = "app.exe", .base = core::sha256(kMovedOld), .servedName = "delta/from-1.patch",
             .size = patch.size(), .digest = core::sha256(patch)},
            {.file = "app.exe", .way = std::string(core::matchWay), .base = core::sha256(kMovedOld),
             .servedName = "delta/from-1.mpatch", .size = listedMatchPatch.size(),
             .digest = core::sha256(listedMatchPatch)},
            {.file = "app.exe", .base = std::nullopt, .servedName = "delta/whole.zst", .size = compressed.size(),
             .digest = core::sha256(compressed)},
        });
    }
};

TForm1& runOver(UpdaterFixture& updater, const MatchRelease& release) {
    updater.writeFile("app.exe", kMovedOld);
    publish(updater, pinned("app.exe", kMovedNew), 3, {}, release.patchList());
    return run(updater);
}

// The smallest way the updater knows is the match patch: the line of an unknown way is
// passed over as an older updater passes over the match patch's line.
TEST(DeltaUpdate, MatchPatchIsFetchedWhenItIsTheSmallestKnownWay) {
    UpdaterFixture updater;
    const MatchRelease release;
    ASSERT_LT(release.matchPatch.size(), release.patch.size());
    TForm1& form = runOver(updater, release);
    expectFetching(updater, "delta/from-1.mpatch", "the match patch, not the unknown way");
    updater.services.completeTransfer(release.matchPatch);
    EXPECT_EQ(updater.readFile("app.exe"), kMovedNew);
    EXPECT_EQ(updater.services.transfers.size(), 1u);
    EXPECT_TRUE(contains(form.MemoUpdateLog.lines(),
                         L"app.exe使用差异更新: " + winui::wideFromUtf8(core::kilobytesText(release.matchPatch.size())) +
                             L" (完整文件 313 KB)"));
    EXPECT_FALSE(updater.readFile("Update\\from-1.mpatch")) << "the patch is not kept";
}

// A match patch that is not what the list names, or that does not decode to the file, ends
// with the zstd patch, the next way.
TEST(DeltaUpdate, FailedMatchPatchFallsBackToTheZstdPatch) {
    const std::string otherTarget = matchPatchOf(kMovedOld, movedProgram(2));
    const std::string cut = MatchRelease().matchPatch.substr(0, 100);
    struct Case {
        const char* what;
        std::function<void(MatchRelease&)> spoil;
        std::string served;
        std::wstring line;
    } cases[] = {
        {"bytes not as listed", [](MatchRelease&) {}, "not the match patch",
         L"-->app.exe差异文件校验失败. 改为下载差异文件"},
        {"a patch to another file", [&](MatchRelease& r) { r.listedMatchPatch = otherTarget; }, otherTarget,
         L"-->app.exe校验失败. 改为下载差异文件"},
        {"a cut match patch", [&](MatchRelease& r) { r.listedMatchPatch = cut; }, cut,
         L"-->app.exe差异文件无法解出(数据不完整). 改为下载差异文件"},
    };
    for (Case& c : cases) {
        UpdaterFixture updater;
        MatchRelease release;
        c.spoil(release);
        TForm1& form = runOver(updater, release);
        expectFetching(updater, "delta/from-1.mpatch", c.what);
        updater.services.completeTransfer(c.served);
        EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), c.line)) << c.what;
        EXPECT_EQ(updater.readFile("app.exe"), kMovedOld) << c.what << ": nothing installed yet";
        expectFetching(updater, "delta/from-1.patch", c.what);
        updater.services.completeTransfer(release.patch);
        EXPECT_EQ(updater.readFile("app.exe"), kMovedNew) << c.what;
    }
}

// A plain download an earlier run left cut short is continued when less of it is left than
// the compressed file, and given up for the compressed file otherwise.
TEST(DeltaUpdate, CutPlainDownloadIsContinuedWhenLessOfItIsLeft) {
    const DeltaRelease release;
    const std::string companion =
        core::companionText("Mon, 14 Dec 2026 10:00:00 GMT",
                            core::ExpectedFile{static_cast<std::int64_t>(kNew.size()), core::sha256Hex(core::sha256(kNew))});
    struct Case {
        const char* what;
        std::size_t left;
        std::string fetched;
    } cases[] = {
        {"a few bytes left", 1000, "app.exe"},
        {"more left than the compressed file", release.compressed.size() + 1, "delta/whole.zst"},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        CreateDirectoryA(updater.path("Update").c_str(), nullptr);
        updater.writeFile("Update\\app.exe", kNew.substr(0, kNew.size() - c.left));
        updater.writeFile("Update\\app.exe.log", companion);
        runOver(updater, kOld + "changed by hand", release);
        expectFetching(updater, c.fetched, c.what);
    }
}

// A release without a patch list, a run without a key, and a patch list that does not
// verify all fetch the plain file as before.
TEST(DeltaUpdate, PlainFileWithoutAVerifiedPatchList) {
    const DeltaRelease release;
    struct Case {
        const char* what;
        std::function<void(UpdaterFixture&)> serve;
        std::string config;
        std::optional<std::wstring> line;
    } cases[] = {
        {"a release published without patches", [](UpdaterFixture& u) { publish(u, pinned("app.exe", kNew), 3); },
         publicKeyLine(), std::nullopt},
        {"no key", [&](UpdaterFixture& u) { publish(u, pinned("app.exe", kNew), 3, {}, release.patchList()); }, "",
         std::nullopt},
        {"a patch list signed by another key",
         [&](UpdaterFixture& u) {
             publish(u, pinned("app.exe", kNew), 3, {}, release.patchList());
             u.services.served[served("patchlist.txt.sig")] = sigFile(release.patchList(), keyPair(8));
         },
         publicKeyLine(), L"patchlist.txt签名验证失败(签名与列表不符),改为下载完整文件."},
        {"a patch list the manifest does not name",
         [&](UpdaterFixture& u) {
             publish(u, pinned("app.exe", kNew), 3, {}, release.patchList());
             const DeltaRelease other{.listedPatch = "other"};
             u.services.served[served("patchlist.txt")] = other.patchList();
             u.services.served[served("patchlist.txt.sig")] = sigFile(other.patchList());
         },
         publicKeyLine(), L"patchlist.txt签名验证失败(与发布清单的 SHA-256 不符),改为下载完整文件."},
        {"a patch list that is not there",
         [&](UpdaterFixture& u) {
             publish(u, pinned("app.exe", kNew), 3, {}, release.patchList());
             u.services.served.erase(served("patchlist.txt"));
         },
         publicKeyLine(), L"patchlist.txt下载失败,改为下载完整文件."},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        updater.writeFile("app.exe", kOld);
        c.serve(updater);
        TForm1& form = run(updater, c.config);
        expectFetching(updater, "app.exe", c.what);
        if (c.line) {
            EXPECT_TRUE(contains(form.MemoUpdateLog.lines(), *c.line)) << c.what;
        }
        updater.services.completeTransfer(kNew);
        EXPECT_EQ(updater.readFile("app.exe"), kNew) << c.what;
    }
}

}  // namespace
