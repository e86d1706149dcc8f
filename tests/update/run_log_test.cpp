#include "folder_link.h"
#include "temp_folder.h"
#include "updater_fixture.h"

#include "core/run_log_text.h"
#include "core/text_lines.h"
#include "update/run_log.h"
#include "update/updater_version.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::FileLink;
using testing_support::kMainServer;
using testing_support::TempFolder;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Lines = std::vector<std::wstring>;

const char* const kMirror = "http://127.0.0.2/files/";

// The local clock now, as a line of the log file writes it: such stamps sort as text.
std::string stampNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return stamp;
}

bool isStamp(const std::string& text) {
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// The texts of the log file's lines, each checked for a stamp of the local time between
// `from` and `to`, and for the CR LF that ends it.
Lines loggedBetween(const UpdaterFixture& updater, const std::string& from, const std::string& to) {
    const std::optional<std::string> file = updater.readFile("update.log");
    if (!file) {
        ADD_FAILURE() << "no update.log";
        return {};
    }
    EXPECT_TRUE(file->ends_with("\r\n"));
    EXPECT_EQ(file->find("\r\n"), file->find_first_of("\r\n")) << "every line ends with CR LF";
    Lines texts;
    for (const std::string& line : core::splitLines(*file)) {
        const std::string stamp = line.substr(0, 19);
        EXPECT_TRUE(isStamp(stamp) && line.size() > 19 && line[19] == ' ') << line;
        EXPECT_TRUE(from <= stamp && stamp <= to) << stamp << " is not between " << from << " and " << to;
        texts.push_back(winui::wideFromAnsi(line.substr(std::min<std::size_t>(20, line.size()))));
    }
    return texts;
}

std::wstring opening(const std::wstring& release) {
    return L"升级程序启动,版本:" + std::wstring(kUpdaterVersion) + L",已安装的发布版本:" + release;
}

Lines joined(Lines first, const Lines& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A silent run with one mirror and a list of one file, "a.bin" of one byte: it fetches the
// file when the folder lacks it.
TForm1& runToTheFirstTurn(UpdaterFixture& updater) {
    updater.writeStandardConfig("UpdateVisible=true\r\n");
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = std::string(kMirror) + "\r\n";
    updater.services.served[std::string(kMainServer) + "updatelist.txt"] = "a.bin|1|\r\n";
    updater.services.hosts["127.0.0.2"] = "127.0.0.2";
    updater.services.echoes["127.0.0.2"] = "1";
    TForm1& form = updater.startAndRunChain();
    virtualClock().advance(3000);
    return form;
}

// Brings the run of runToTheFirstTurn to its end and its close: the file's transfer, when
// it started one, completes.
void finishRun(UpdaterFixture& updater, TForm1& form) {
    if (!updater.services.transfers.empty()) updater.services.completeTransfer("a");
    virtualClock().advance(3000);
    virtualClock().advance(1500);
    ASSERT_TRUE(form.closed());
}

TEST(RunLogFile, FailedRunLeavesEveryLineWithItsTimeAndTheReason) {
    UpdaterFixture updater;
    const std::string from = stampNow();
    updater.writeStandardConfig();
    updater.services.reachable = {false};
    TForm1& form = updater.startAndRunChain();
    virtualClock().advance(3000);
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(form.exitCode(), 1);
    EXPECT_EQ(loggedBetween(updater, from, stampNow()),
              (Lines{opening(L"无"), L"正在初始化...", L"网络状态:正常", L"升级主服务器繁忙,请稍候再升级.",
                     L"-->无法连接http://127.0.0.1:8080/upd/: 无法连接到服务器",
                     L"本次升级结束:更新失败(升级主服务器繁忙,请稍候再升级.)."}));
}

TEST(RunLogFile, SuccessfulRunsLeaveEveryLineAndSayWhetherTheyUpdated) {
    struct Case {
        const char* installed;  // "a.bin" as the folder holds it, or none
        const wchar_t* closing;
    } cases[] = {
        {nullptr, L"本次升级结束:更新成功."},
        {"a", L"本次升级结束:所有文件均为最新,无需更新."},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        const std::string from = stampNow();
        updater.writeFile("InstalledRelease.txt", "7\r\n");
        if (c.installed) updater.writeFile("a.bin", c.installed);
        TForm1& form = runToTheFirstTurn(updater);
        finishRun(updater, form);
        const Lines shown = form.MemoUpdateLog.lines();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), L"程序更新成功...");
        EXPECT_EQ(form.exitCode(), 0);
        EXPECT_EQ(loggedBetween(updater, from, stampNow()), joined(joined({opening(L"7")}, shown), {c.closing}));
        EXPECT_EQ(updater.readFile("a.bin"), "a");
    }
}

TEST(RunLogFile, RecoveryAtStartIsLoggedOnceBeforeTheWindowsLines) {
    UpdaterFixture updater;
    const std::string from = stampNow();
    updater.writeStandardConfig();
    updater.makeFolder("Update");
    updater.writeFile("Update\\#install.journal", "install-journal 1\r\ndone\r\n");
    updater.services.online = false;
    TForm1& form = updater.startAfterRecovery();
    virtualClock().advance(3000 + 3000);
    ASSERT_TRUE(form.closed());
    const std::wstring recovered = L"上次更新已安装完成,已删除备份文件.";
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{recovered, L"正在初始化...", L"网络状态:No"}));
    EXPECT_EQ(loggedBetween(updater, from, stampNow()),
              (Lines{opening(L"无"), recovered, L"正在初始化...", L"网络状态:No", L"本次升级结束:更新失败(网络状态:No)."}));
}

TEST(RunLogFile, WindowClosedBeforeTheEndSaysSo) {
    struct Case {
        const char* lists;  // a list file on disk, with the list names configured empty
        const wchar_t* closing;
    } cases[] = {
        // Both lists there: the run is in the speed test when the user closes the window.
        {"both", L"本次升级结束:更新失败(升级未完成时窗口被关闭)."},
        // The run ends on the list its settings keep from it, its status text the reason.
        {"ServerUrl.txt", L"本次升级结束:更新失败(无法获取更新文件列表信息.)."},
    };
    for (const Case& c : cases) {
        UpdaterFixture updater;
        updater.writeConfig(std::string("ServerUrl=") + kMainServer + "\r\nServerUrlFileName=\r\nUpdateFileList=\r\n");
        updater.writeFile("ServerUrl.txt", std::string(kMirror) + "\r\n");
        if (std::string(c.lists) == "both") updater.writeFile("UpdateList.txt", "a.bin|1|\r\n");
        TForm1& form = updater.startAndRunChain();
        form.N4Click();
        ASSERT_TRUE(form.closed());
        EXPECT_EQ(form.exitCode(), 1);
        const Lines logged = loggedBetween(updater, "", stampNow());
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), c.closing);
    }
}

// Lines of the most a line may hold, so that a few hundred of them pass the limit.
std::wstring longLine(int number) { return std::to_wstring(number) + L" " + std::wstring(3000, L'长'); }

TEST(RunLogFile, StaysWithinItsLimitByDroppingTheOlderHalf) {
    UpdaterFixture updater;
    const RunLog log(updater.folder());
    std::uintmax_t largest = 0;
    int trims = 0;
    std::uintmax_t before = 0;
    for (int i = 0; i < 1500; ++i) {
        log.write(longLine(i));
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA(updater.path("update.log").c_str(), GetFileExInfoStandard, &data));
        const std::uintmax_t size = (std::uintmax_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        largest = std::max(largest, size);
        if (size < before) ++trims;
        before = size;
    }
    EXPECT_LE(largest, core::runLogLimit);
    EXPECT_GE(trims, 4) << "about 3 MB went through a file of at most 1 MB";
    const Lines logged = loggedBetween(updater, "", stampNow());
    ASSERT_FALSE(logged.empty());
    // "1499 " and as many two-byte characters as fit in 2048 bytes.
    EXPECT_EQ(logged.back(), longLine(1499).substr(0, 5 + (2048 - 5) / 2)) << "a line is cut at whole characters";
    EXPECT_GE(logged.size(), 250u) << "the newer half stays";
    // The lines left are the newest, in order, with nothing between them lost.
    const int first = std::stoi(logged.front());
    for (std::size_t i = 0; i < logged.size(); ++i)
        EXPECT_EQ(std::stoi(logged[i]), first + static_cast<int>(i)) << "line " << i;
    EXPECT_TRUE(testing_support::filesMatching(updater.path("log*.tmp")).empty()) << "no copy left beside";
}

TEST(RunLogFile, ManyRunsKeepItWithinItsLimitAndTheNewestRunsWhole) {
    UpdaterFixture updater;
    // A file a few lines short of its limit, from earlier runs.
    std::string earlier;
    int earlierLines = 0;
    while (earlier.size() < core::runLogLimit - 300)
        earlier += "2026-01-01 00:00:00 earlier " + std::to_string(earlierLines++) + "\r\n";
    updater.writeFile("update.log", earlier);
    updater.writeStandardConfig();
    updater.services.online = false;
    const Lines oneRun{opening(L"无"), L"正在初始化...", L"网络状态:No", L"本次升级结束:更新失败(网络状态:No)."};
    const int runs = 8;
    for (int run = 0; run < runs; ++run) {
        TForm1& form = updater.startAndRunChain();
        virtualClock().advance(3000);
        ASSERT_TRUE(form.closed());
        updater.destroyForm();
        const std::optional<std::string> file = updater.readFile("update.log");
        ASSERT_TRUE(file);
        EXPECT_LE(file->size(), core::runLogLimit) << "after run " << run;
    }
    const Lines logged = loggedBetween(updater, "2026-01-01 00:00:00", stampNow());
    ASSERT_GT(logged.size(), oneRun.size() * runs);
    const std::size_t kept = logged.size() - oneRun.size() * runs;
    for (int run = 0; run < runs; ++run) {
        const auto from = logged.begin() + static_cast<std::ptrdiff_t>(kept + oneRun.size() * run);
        EXPECT_EQ(Lines(from, from + static_cast<std::ptrdiff_t>(oneRun.size())), oneRun) << "run " << run;
    }
    // Before them, the newest earlier lines, whole and in order, filling about half the limit.
    std::size_t keptBytes = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        const std::wstring line = L"earlier " + std::to_wstring(earlierLines - static_cast<int>(kept) + static_cast<int>(i));
        EXPECT_EQ(logged[i], line);
        keptBytes += 20 + line.size() + 2;
    }
    EXPECT_LE(keptBytes, core::runLogLimit / 2);
    EXPECT_GT(keptBytes, core::runLogLimit / 2 - 3000) << "no more went than the runs before the trim took";
}

// A log file that cannot be written changes nothing of the run: the same window, the same
// files installed, the same end; the file stays as it was.
TEST(RunLogFile, LogFileThatCannotBeWrittenChangesNothingOfTheRun) {
    Lines expected;
    {
        UpdaterFixture updater;
        TForm1& form = runToTheFirstTurn(updater);
        finishRun(updater, form);
        expected = form.MemoUpdateLog.lines();
    }
    // Wine, run as root, opens a read-only file for writing all the same; held open without
    // sharing, the file refuses every writer as a read-only one does on Windows.
    UpdaterFixture updater;
    const std::string earlier = "2026-01-01 00:00:00 earlier\r\n";
    updater.writeFile("update.log", earlier);
    winui::KernelHandle held(CreateFileA(updater.path("update.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    TForm1& form = runToTheFirstTurn(updater);
    finishRun(updater, form);
    EXPECT_EQ(form.MemoUpdateLog.lines(), expected);
    EXPECT_EQ(updater.readFile("a.bin"), "a");
    held.reset();
    EXPECT_EQ(updater.readFile("update.log"), earlier);
}

// "update.log" planted as a link, or as a second name, to another account's file outside
// the folder: no line goes into that file, and no trim copies it into the folder.
TEST(RunLogFile, LinkOrSecondNameInTheLogsPlaceTakesNoLineAndCopiesNothing) {
    enum class Planted { link, secondName };
    std::string nearTheLimit;
    while (nearTheLimit.size() < core::runLogLimit - 100) nearTheLimit += "2026-01-01 00:00:00 theirs\r\n";
    struct Case {
        const char* what;
        Planted planted;
        std::string theirs;
    };
    for (const Case& c : {Case{"a link, a line appended", Planted::link, "2026-01-01 00:00:00 theirs\r\n"},
                          Case{"a link, the file trimmed", Planted::link, nearTheLimit},
                          Case{"a second name, a line appended", Planted::secondName, "2026-01-01 00:00:00 theirs\r\n"},
                          Case{"a second name, the file trimmed", Planted::secondName, nearTheLimit}}) {
        SCOPED_TRACE(c.what);
        UpdaterFixture updater;
        TempFolder outside("run_log_outside");
        const std::string theirs = outside.path("theirs.log");
        winui::writeFileBytes(theirs, c.theirs);
        std::optional<FileLink> link;
        if (c.planted == Planted::secondName) {
            ASSERT_TRUE(testing_support::MakeHardLink(updater.path("update.log"), theirs));
        } else {
            link.emplace(updater.path("update.log"), theirs);
            ASSERT_TRUE(link->made());
        }
        RunLog(updater.folder()).write(std::wstring(100, L'镜'));
        EXPECT_EQ(winui::readFileBytes(theirs), c.theirs);
        EXPECT_EQ(updater.readFile("update.log"), c.theirs) << "the place keeps what was planted";
        EXPECT_TRUE(testing_support::filesMatching(updater.path("log*.tmp")).empty()) << "no copy left beside";
    }
}

// A log proved at its place by one line is written after a single look from then on: a
// link put in its place, or a second name given to it, after that line is proved again
// and takes no further line.
TEST(RunLogFile, LinkOrSecondNameMadeAfterALineTakesNoFurtherLine) {
    enum class Planted { link, secondName };
    for (const Planted planted : {Planted::link, Planted::secondName}) {
        SCOPED_TRACE(planted == Planted::link ? "a link" : "a second name");
        UpdaterFixture updater;
        TempFolder outside("run_log_outside");
        const RunLog log(updater.folder());
        log.write(L"第一行");
        const std::optional<std::string> proved = updater.readFile("update.log");
        ASSERT_TRUE(proved);
        const std::string theirs = outside.path("theirs.log");
        winui::writeFileBytes(theirs, "2026-01-01 00:00:00 theirs\r\n");
        std::optional<FileLink> link;
        if (planted == Planted::link) {
            ASSERT_TRUE(MoveFileA(updater.path("update.log").c_str(), outside.path("moved.log").c_str()));
            link.emplace(updater.path("update.log"), theirs);
            ASSERT_TRUE(link->made());
        } else {
            ASSERT_TRUE(testing_support::MakeHardLink(outside.path("second.log"), updater.path("update.log")));
        }
        log.write(L"第二行");
        EXPECT_EQ(winui::readFileBytes(theirs), "2026-01-01 00:00:00 theirs\r\n");
        const std::string reached = planted == Planted::link ? outside.path("moved.log") : updater.path("update.log");
        EXPECT_EQ(winui::readFileBytes(reached), *proved) << "the file proved before takes no line either";
    }
}

}  // namespace
