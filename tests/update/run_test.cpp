/*
 * Runs the updater's form from start to close under a virtual clock, with scripted services in
 * place of the network. A test writes a configuration and files into the fixture's folder, scripts
 * what the services answer, starts the run, and compares the log, icon, lists and recorded service
 * calls with what is expected. Since time moves only when a test advances the clock, the order of
 * advances and checks is part of each test. The first half covers the steps up to the loaded
 * lists; the second covers the measurement of the mirrors and the choice among them, which falls
 * 3000 ms after the measurement.
 */
#include "covering_window.h"
#include "held_file.h"
#include "updater_fixture.h"

#include "winui/application.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>

namespace {

using testing_support::kMainServer;
using testing_support::todayQuery;
using testing_support::onScreen;
using testing_support::topmost;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Lines = std::vector<std::wstring>;


// GoogleTest builds a new fixture object for each test, so files and scripted answers never pass
// from one test to the next. Tests that loop over cases create an UpdaterFixture of their own per
// case for the same reason and leave this member idle.
class Run : public ::testing::Test {
protected:
    // Advances past the close timer and tells whether the window closed exactly then.
    bool closesAfter(TForm1& form, std::uint64_t ms) {
        // Stops one millisecond short, so that a window closing too early fails just as one
        // closing too late. With 3000 the form must still be open at 2999 and closed at 3000. Call
        // it with nothing advanced since the close timer started, and with `ms` of at least 1,
        // because the subtraction is unsigned and would wrap at 0.
        virtualClock().advance(ms - 1);
        if (form.closed()) return false;
        virtualClock().advance(1);
        return form.closed();
    }
    UpdaterFixture updater;
};

// Being offline is the shortest way to the end of a run: two log lines, then the close 3000 ms
// later. The upper-case TRUE also checks that the switch is read without regard to case.
TEST_F(Run, SilentRunNeverShowsTheWindowButLogsEverything) {
    updater.writeStandardConfig("UpdateVisible=TRUE\r\n");
    updater.services.online = false;
    TForm1& form = updater.startAndRunChain();
    EXPECT_FALSE(onScreen(form));
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"正在初始化...", L"网络状态:No"}));
    EXPECT_TRUE(closesAfter(form, 3000));
}

// Only "true" (in any case) switches a setting on; another value is taken as "false", and
// the log says so.
TEST_F(Run, SwitchWrittenNeitherTrueNorFalseIsLoggedAsTakenForFalse) {
    // `switchLines` holds only the lines the settings add to the log. An empty value counts as
    // false without a line, while any other unknown word is quoted in lower case: "MyApp.exe" is
    // reported as "myapp.exe".
    struct Case {
        const char* settings;
        Lines switchLines;
    } cases[] = {
        {"UpdateVisible=FALSE\r\nUpdatedRunProcessName=True\r\n", {}},
        {"UpdateVisible=\r\n", {}},
        {"UpdatedRunProcessName=MyApp.exe\r\n",
         {L"-->配置文件中的UpdatedRunProcessName为\"myapp.exe\",既不是true也不是false,按false处理(升级后不自动运行主程序)."}},
        {"UpdateVisible=yes\r\nUpdatedRunProcessName=1\r\n",
         {L"-->配置文件中的UpdateVisible为\"yes\",既不是true也不是false,按false处理(显示升级窗口).",
          L"-->配置文件中的UpdatedRunProcessName为\"1\",既不是true也不是false,按false处理(升级后不自动运行主程序)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        UpdaterFixture fixture;
        fixture.writeStandardConfig(c.settings);
        fixture.services.online = false;
        TForm1& form = fixture.startAndRunChain();
        // The added lines belong between the first line and the network status, so the expected
        // log is put together in that order. When both switches are wrong, the window's line
        // precedes the main program's, however the steps before are arranged.
        Lines expected{L"正在初始化..."};
        expected.insert(expected.end(), c.switchLines.begin(), c.switchLines.end());
        expected.push_back(L"网络状态:No");
        EXPECT_EQ(form.MemoUpdateLog.lines(), expected);
        EXPECT_TRUE(onScreen(form)) << "every one of them leaves the run visible";
    }
}

TEST_F(Run, VisibleRunShowsTheWindowOnTop) {
    updater.writeStandardConfig();
    updater.services.online = false;
    // Only started here, not run through its chain, so that the other window can be created and
    // found above the form before the form comes up at 3000 ms. Without that first check, the
    // later one could pass with a window that had never covered anything.
    TForm1& form = updater.start();
    testing_support::CoveringWindow other;
    ASSERT_TRUE(other.isAbove(form.handle()));
    virtualClock().advance(3000);
    EXPECT_TRUE(onScreen(form));
    EXPECT_TRUE(topmost(form)) << "it stays over windows that come later";
    EXPECT_FALSE(other.isAbove(form.handle())) << "it comes up over the windows shown before";
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_ChuShiHua));
}

TEST_F(Run, WebSiteInsteadOfUpdateOpensItOnceAndCloses) {
    // The address is written in mixed case and expected in lower case, as the configuration's
    // values are lowered on reading. Empty `downloads` and `checkedUrls` show that this way out is
    // taken before the main server is even looked for.
    updater.writeStandardConfig("GoUrl=HTTP://Example.com/Big\r\n");
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"文件较大建议到官方网站下载升级包..."}));
    EXPECT_EQ(updater.services.opened, (std::vector<std::string>{"http://example.com/big"}));
    EXPECT_TRUE(updater.services.downloads.empty());
    EXPECT_TRUE(updater.services.checkedUrls.empty());
    EXPECT_TRUE(onScreen(form)) << "a visible run shows the window before it goes to the site";
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(Run, MainServerUnreachableShowsFailureWithTheReasonAndFetchesNothing) {
    updater.writeStandardConfig();
    // `reachable` lists the answers to successive checks of the server, so this is the answer to
    // the first one. The exact comparison of `checkedUrls` below proves that the run asks once and
    // does not try again.
    updater.services.reachable = {false};
    updater.services.unreachableReason = "连接超时";
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(),
              (Lines{L"正在初始化...", L"网络状态:正常", L"升级主服务器繁忙,请稍候再升级.",
                     L"-->无法连接http://127.0.0.1:8080/upd/: 连接超时"}));
    EXPECT_EQ(updater.services.checkedUrls, (std::vector<std::string>{kMainServer}));
    EXPECT_TRUE(updater.services.downloads.empty());
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_TRUE(closesAfter(form, 3000));
}

// Without a key too, the lists are fetched beside the program into the download folder and
// replace the ones in the folder only together: a list that fails leaves both as they were.
TEST_F(Run, FailedSecondListLeavesBothListsAndStops) {
    // Only the server list is served, so the first download succeeds and the second fails. That is
    // the case in which replacing files one by one would leave a new server list in the folder
    // beside no update list.
    updater.writeStandardConfig();
    updater.writeFile("serverurl.txt", "old servers");
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = "http://127.0.0.2/files/\r\n";
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"正在初始化...", L"网络状态:正常", L"升级主服务器正常.",
                                                 L"serverurl.txt下载成功.", L"updatelist.txt下载失败.",
                                                 L"服务器繁忙请稍候再进行升级..."}));
    const std::string query = todayQuery();
    // Each record reads "address -> target file". The day's query belongs to the address alone,
    // and the target lies in the Update folder, which is why the old list can survive a download
    // that succeeded.
    EXPECT_EQ(updater.services.downloads,
              (std::vector<std::string>{std::string(kMainServer) + "serverurl.txt" + query + " -> " +
                                            updater.path("Update\\serverurl.txt"),
                                        std::string(kMainServer) + "updatelist.txt" + query + " -> " +
                                            updater.path("Update\\updatelist.txt")}));
    EXPECT_EQ(updater.readFile("serverurl.txt"), "old servers");
    EXPECT_FALSE(updater.readFile("updatelist.txt"));
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_ChuShiHua));
    EXPECT_TRUE(closesAfter(form, 3000));
}

// Both downloads succeed in both passes; what differs is whether the second file can be replaced.
// When it cannot, the server list has to be the old one as well, since a new server list with an
// old update list would mix two releases.
TEST_F(Run, UnsignedListsReplaceTheOldOnesAllTogetherOrNotAtAll) {
    const std::string servers = "http://127.0.0.2/files/\r\n";
    const std::string list = "a.dat|4|\r\n";
    for (const bool updateListHeld : {false, true}) {
        SCOPED_TRACE(updateListHeld ? "the update list held open" : "both lists free");
        UpdaterFixture fixture;
        fixture.writeStandardConfig();
        fixture.writeFile("serverurl.txt", "old servers");
        fixture.writeFile("updatelist.txt", "old list");
        fixture.services.served[std::string(kMainServer) + "serverurl.txt"] = servers;
        fixture.services.served[std::string(kMainServer) + "updatelist.txt"] = list;
        std::optional<HeldFile> held;
        if (updateListHeld) held.emplace(fixture.path("updatelist.txt"));
        TForm1& form = fixture.startAndRunChain();
        // Let go once the run has passed the replacement, so that reading the files back does not
        // depend on how the list was held.
        held.reset();
        if (updateListHeld) {
            EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"updatelist.txt无法替换.");
            EXPECT_EQ(fixture.readFile("serverurl.txt"), "old servers");
            EXPECT_EQ(fixture.readFile("updatelist.txt"), "old list");
            EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        } else {
            EXPECT_EQ(fixture.readFile("serverurl.txt"), servers);
            EXPECT_EQ(fixture.readFile("updatelist.txt"), list);
            EXPECT_EQ(form.ListBoxUpdateDownLoad.items(), std::vector<std::string>{"a.dat|4|"});
        }
    }
}

TEST_F(Run, FailedListLogsTheTransfersReasonOnALineOfItsOwn) {
    updater.writeStandardConfig();
    // Nothing is served, so the first list already fails. The log has no line for updatelist.txt:
    // after a failed list the next one is not asked for.
    updater.services.downloadFailure = "服务器证书不受信任";
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(),
              (Lines{L"正在初始化...", L"网络状态:正常", L"升级主服务器正常.", L"serverurl.txt下载失败.",
                     L"-->服务器证书不受信任", L"服务器繁忙请稍候再进行升级..."}));
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_TRUE(closesAfter(form, 3000));
}

// Written empty, a list name fetches nothing and the run reads the list in the folder.
const std::string kNoListNames = "ServerUrlFileName=\r\nUpdateFileList=\r\n";

// Leaving the names out differs from writing them empty: without the two settings the run falls
// back to the standard names and downloads, while `kNoListNames` makes it download nothing.
TEST_F(Run, ConfigurationWithoutListNamesFetchesTheListsPublishServes) {
    updater.writeConfig(std::string("ServerUrl=") + kMainServer + "\r\n");
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = "http://127.0.0.2/files/\r\n";
    updater.services.served[std::string(kMainServer) + "updatelist.txt"] = "a.dat|4|\r\n";
    TForm1& form = updater.startAndRunChain();
    const std::string query = todayQuery();
    EXPECT_EQ(updater.services.downloads,
              (std::vector<std::string>{std::string(kMainServer) + "serverurl.txt" + query + " -> " +
                                            updater.path("Update\\serverurl.txt"),
                                        std::string(kMainServer) + "updatelist.txt" + query + " -> " +
                                            updater.path("Update\\updatelist.txt")}));
    EXPECT_EQ(form.ListBoxUpdateDownLoad.items(), std::vector<std::string>{"a.dat|4|"});
}

// A list the settings keep from the run: the log names the setting, and the run ends, a
// silent one as well.
TEST_F(Run, ListKeptFromTheRunByASettingNamesItAndEndsTheRun) {
    // `present` is null when the folder holds no list. Both `status` and `setting` are expected as
    // the last two lines of the log, in that order, and `status` in the status bar too.
    struct Case {
        const char* what;
        std::string settings;
        const char* present;  // a list file in the folder
        const wchar_t* status;
        const wchar_t* setting;
    };
    // These strings must outlive `cases`, which keeps only the pointers from their c_str().
    const std::wstring serversMissing = L"无法获取升级服务器列表信息.";
    const std::wstring listMissing = L"无法获取更新文件列表信息.";
    const Case cases[] = {
        {"no names, no lists", kNoListNames, nullptr, serversMissing.c_str(),
         L"-->配置文件中的ServerUrlFileName为空(应为ServerUrl.txt),无法继续更新."},
        {"no names, the server list only", kNoListNames, "ServerUrl.txt", listMissing.c_str(),
         L"-->配置文件中的UpdateFileList为空(应为UpdateList.txt),无法继续更新."},
        {"silent", kNoListNames + "UpdateVisible=true\r\n", nullptr, serversMissing.c_str(),
         L"-->配置文件中的ServerUrlFileName为空(应为ServerUrl.txt),无法继续更新."},
        {"another name", "ServerUrlFileName=Servers.txt\r\nUpdateFileList=\r\n", nullptr, serversMissing.c_str(),
         L"-->配置文件中的ServerUrlFileName为\"servers.txt\"(应为ServerUrl.txt),无法继续更新."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture fixture;
        fixture.writeConfig(std::string("ServerUrl=") + kMainServer + "\r\n" + c.settings);
        // Served so that the case with another name does not fail for want of a download: the run
        // ends because the list it reads is ServerUrl.txt, whatever was fetched under the
        // configured name. Here the name is in lower case, as the configuration yields it.
        fixture.services.served[std::string(kMainServer) + "servers.txt"] = "http://127.0.0.2/\r\n";
        if (c.present) fixture.writeFile(c.present, "http://127.0.0.2/\r\n");
        TForm1& form = fixture.startAndRunChain();
        EXPECT_EQ(form.StatusBar.panelText(0), c.status);
        const Lines log = form.MemoUpdateLog.lines();
        // Guards the index below: `log.size() - 2` is unsigned and would wrap on a shorter log.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ((Lines{log[log.size() - 2], log.back()}), (Lines{c.status, c.setting}));
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        EXPECT_TRUE(closesAfter(form, 3000));
    }
}

TEST_F(Run, ListThatCannotBeReadEndsTheRunAsAFailure) {
    // No list name configured: the run loads the copies on disk, one held by another program.
    updater.writeConfig(std::string("ServerUrl=") + kMainServer + "\r\n" + kNoListNames);
    updater.writeFile("ServerUrl.txt", "http://127.0.0.2/\r\n");
    updater.writeFile("UpdateList.txt", "a.exe|1|\r\n");
    // A share mode of 0 makes every other open of the file fail until the handle closes. The
    // server list stays readable, so the run gets past it and fails on the update list. The handle
    // is local to the test and thus closes before the fixture member is destroyed.
    winui::KernelHandle held(CreateFileA(updater.path("UpdateList.txt").c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    TForm1& form = updater.startAndRunChain();
    const Lines log = form.MemoUpdateLog.lines();
    ASSERT_GE(log.size(), 2u);
    // Compares only the start of the message, up to the quoted path, and leaves the reason after
    // it open.
    EXPECT_TRUE(
        log[log.size() - 2].starts_with(L"无法打开文件 \"" + winui::wideFromAnsi(updater.path("UpdateList.txt")) + L"\". "))
        << log[log.size() - 2];
    EXPECT_EQ(log.back(), L"正在退出升级程序...");
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_TRUE(updater.services.lookups.empty()) << "nothing after the failed step";
    EXPECT_TRUE(closesAfter(form, 3000));
}

// A mirror as the scripted services see it. `host` must be the host within `url`, because the
// lookups are keyed by it, and mirrors in one test need different addresses, because the echoes
// are keyed by address. An empty `echo` leaves the mirror without a time; "500" stands for a
// failed echo.
struct Mirror {
    std::string url;
    std::string host;
    std::optional<std::string> address;  // no address: the host does not resolve
    std::optional<std::string> echo;
};

// A silent run whose lists are served by the main server and whose mirrors answer as
// given, up to the end of the measurement.
TForm1& runWith(UpdaterFixture& updater, const std::vector<Mirror>& mirrors, const std::string& updateList = "") {
    std::string serverList;
    for (const Mirror& m : mirrors) {
        serverList += m.url + "\r\n";
        // A mirror without an address gets no entry in either map, so its lookup fails and there
        // is nothing to send an echo to.
        if (m.address) {
            updater.services.hosts[m.host] = *m.address;
            updater.services.echoes[*m.address] = m.echo;
        }
    }
    updater.writeStandardConfig("UpdateVisible=true\r\n");
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = serverList;
    updater.services.served[std::string(kMainServer) + "updatelist.txt"] = updateList;
    // Returns with the measurement done and the choice still pending. The caller can inspect the
    // lists or change the services before it advances the clock by the 3000 ms that `chosenLine`
    // takes.
    return updater.startAndRunChain();
}

// The mirror the choice names in the log 3000 ms after the measurement.
std::wstring chosenLine(TForm1& form) {
    // Moves the clock itself, so checks on the state before the choice must come before this call.
    // The 9 cut off below is the length of the prefix up to and including its colon, which leaves
    // the mirror's address alone.
    virtualClock().advance(3000);
    for (const std::wstring& line : form.MemoUpdateLog.lines())
        if (line.starts_with(L"最快的升级站点是:")) return line.substr(9);
    // A text no mirror can equal, so a run without a choice shows up as a readable mismatch.
    return L"(no choice)";
}

class MirrorChoice : public Run {
protected:
    TForm1& runWith(const std::vector<Mirror>& mirrors, const std::string& updateList = "") {
        // The member hides the free function of the same name, so the qualifier is needed to reach
        // it. Tests with a fixture per case call the free one directly for the same reason.
        return ::runWith(updater, mirrors, updateList);
    }
};

TEST_F(MirrorChoice, FastestTimeWins) {
    struct Case {
        const char* name;
        std::vector<Mirror> mirrors;
        const wchar_t* chosen;
    };
    // The first case fails if times are compared as text, where "120" comes before "16" and "16"
    // before "5". In the case without times, alpha wins over Zeta although 'Z' has the smaller
    // character code, so the text order is not that of the codes.
    const Case cases[] = {
        {"16, 5, 120",
         {{"http://a.example/", "a.example", "127.0.0.11", "16"},
          {"http://b.example/up/", "b.example", "127.0.0.12", "5"},
          {"http://c.example/", "c.example", "127.0.0.13", "120"}},
         L"http://b.example/up/"},
        {"a failed echo counts 500 and beats 800",
         {{"http://slow.example/", "slow.example", "127.0.0.11", "800"},
          {"http://lost.example/", "lost.example", "127.0.0.12", "500"}},
         L"http://lost.example/"},
        {"an unresolved host gets no time",
         {{"http://fast.example/", "fast.example", "127.0.0.11", "30"}, {"http://nowhere.example/", "nowhere.example"}},
         L"http://fast.example/"},
        {"no times at all: first in text order",
         {{"http://Zeta.example/", "Zeta.example"}, {"http://alpha.example/", "alpha.example", "127.0.0.12", std::nullopt}},
         L"http://alpha.example/"},
        {"a single mirror, whatever its time",
         {{"http://only.example/", "only.example", "127.0.0.11", "3999"}},
         L"http://only.example/"},
    };
    for (const Case& c : cases) {
        UpdaterFixture fixture;
        TForm1& form = ::runWith(fixture, c.mirrors);
        EXPECT_EQ(chosenLine(form), c.chosen) << c.name;
        // One lookup per mirror, the unresolved and the single one included: no mirror is skipped
        // and none is looked up twice.
        EXPECT_EQ(fixture.services.lookups.size(), c.mirrors.size()) << c.name;
    }
}

TEST_F(MirrorChoice, MeasurementFillsTheSortedListsAndSendsNoEchoWithoutAddress) {
    TForm1& form = runWith({{"http://b.example/", "b.example", "127.0.0.12", "5"},
                            {"http://a.example/", "a.example"},
                            {"http://c.example/", "c.example", "127.0.0.13", std::nullopt}});
    // Both lists sort as text and separately, so a position in one says nothing about the other.
    // The mirrors without a time have "00" before the address and stand ahead of "050", yet
    // b.example is chosen below: the head of the sorted list is not simply the choice.
    EXPECT_EQ(form.ListBox_PingValue.items(), (std::vector<std::string>{"", "", "5"}));
    EXPECT_EQ(form.ListBox_ServerUrl.items(),
              (std::vector<std::string>{"00http://a.example/", "00http://c.example/", "050http://b.example/"}));
    EXPECT_EQ(updater.services.pinged, (std::vector<std::string>{"127.0.0.12", "127.0.0.13"}));
    // Lookups follow the order of the server list, not the sorted one. The host without an address
    // appears here but not among the pinged addresses above.
    EXPECT_EQ(updater.services.lookups, (std::vector<std::string>{"b.example", "a.example", "c.example"}));
    // Has to be checked before `chosenLine`, which advances the clock to the choice and thereby
    // stops this timer.
    EXPECT_TRUE(virtualClock().isRunning(form.TimerCheckPingEnd));
    EXPECT_EQ(chosenLine(form), L"http://b.example/");
    EXPECT_EQ(form.FastestServerUrl(), "http://b.example/");
    EXPECT_FALSE(virtualClock().isRunning(form.TimerCheckPingEnd)) << "stopped after the loop started";
}

TEST_F(MirrorChoice, WithoutAnyEchoOneTimedRequestPerMirrorChooses) {
    struct Case {
        const char* name;
        std::vector<Mirror> mirrors;
        // A mirror missing from this map does not answer the timed request.
        std::map<std::string, std::uint32_t> requestTimes;
        const wchar_t* chosen;
        std::vector<std::string> timed;
    };
    // In the first case 7 ms beats 40 and 300, and b.example is timed although its host has no
    // address for an echo. In the last, the 1 ms set for a.example would win if requests were
    // timed, so choosing z.example at 80 shows that a single answered echo rules them out.
    const Case cases[] = {
        {"failed echoes and an unresolved host: the quickest answer wins",
         {{"http://a.example/", "a.example", "127.0.0.11", "500"},
          {"http://b.example/", "b.example"},
          {"http://c.example/", "c.example", "127.0.0.13", std::nullopt}},
         {{"http://a.example/", 40}, {"http://b.example/", 300}, {"http://c.example/", 7}},
         L"http://c.example/",
         {"http://a.example/", "http://b.example/", "http://c.example/"}},
        {"a mirror silent to the request too is never first",
         {{"http://a.example/", "a.example", "127.0.0.11", "500"}, {"http://z.example/", "z.example", "127.0.0.12", "500"}},
         {{"http://z.example/", 900}},
         L"http://z.example/",
         {"http://a.example/", "http://z.example/"}},
        {"one echo answering keeps the echo's choice, and no request is timed",
         {{"http://a.example/", "a.example", "127.0.0.11", "500"}, {"http://z.example/", "z.example", "127.0.0.12", "80"}},
         {{"http://a.example/", 1}},
         L"http://z.example/",
         {}},
    };
    for (const Case& c : cases) {
        UpdaterFixture fixture;
        fixture.services.requestTimes = c.requestTimes;
        TForm1& form = ::runWith(fixture, c.mirrors);
        // Checked before the clock moves: the timed requests belong to the measurement and are
        // over when the run reaches its wait for the choice.
        EXPECT_EQ(fixture.services.timed, c.timed) << c.name;
        EXPECT_EQ(chosenLine(form), c.chosen) << c.name;
    }
}

TEST_F(MirrorChoice, MirrorSilentToTheTimedRequestIsTriedLast) {
    // No host resolves, so the timed requests decide: c at 10 ms, then b at 20. a.example has no
    // time and must come last, although it is first both in the list and in text order.
    updater.services.requestTimes = {{"http://b.example/", 20}, {"http://c.example/", 10}};
    TForm1& form = runWith({{"http://a.example/", "a.example"},
                            {"http://b.example/", "b.example"},
                            {"http://c.example/", "c.example"}},
                           "new.dat|1|\r\n");
    virtualClock().advance(3000);
    // The choice starts the first transfer, and each failure moves the file on to the next mirror,
    // so two failures give three transfers. Cutting each address before the file name leaves the
    // mirror it was asked from.
    for (int i = 0; i < 2; ++i) updater.services.failTransfer("连接超时");
    std::vector<std::string> asked;
    for (const auto& transfer : updater.services.transfers) asked.push_back(transfer->url.substr(0, transfer->url.find("new.dat")));
    EXPECT_EQ(asked, (std::vector<std::string>{"http://c.example/", "http://b.example/", "http://a.example/"}));
    // Falling back to other mirrors for a file does not change which one counts as the fastest.
    EXPECT_EQ(form.FastestServerUrl(), "http://c.example/");
}

TEST_F(MirrorChoice, HttpsMirrorsAreMeasuredByTheirHostToo) {
    TForm1& form = runWith({{"https://b.example/files/", "b.example", "127.0.0.12", "40"},
                            {"http://a.example/", "a.example", "127.0.0.11", "90"}});
    EXPECT_EQ(updater.services.lookups, (std::vector<std::string>{"b.example", "a.example"}));
    EXPECT_EQ(updater.services.pinged, (std::vector<std::string>{"127.0.0.12", "127.0.0.11"}));
    EXPECT_EQ(chosenLine(form), L"https://b.example/files/");
}

TEST_F(MirrorChoice, SecondMeasurementAddsToTheFirst) {
    TForm1& form = runWith({{"http://b.example/", "b.example", "127.0.0.12", "50"}});
    // The new time of 70 must never show up, because the list set next no longer holds b.example.
    // The clock has not moved since the first measurement, so its choice is still to come when the
    // button measures again.
    updater.services.echoes["127.0.0.12"] = "70";
    form.ListBox_UpdateServerUrl.setItems({"http://a.example/"});
    updater.services.hosts["a.example"] = "127.0.0.11";
    updater.services.echoes["127.0.0.11"] = "60";
    form.ButtonUpdateWebPing.click();
    // 50 comes from the first measurement and 60 from the second. Had the second cleared the list,
    // a.example would be the only mirror with a time and would win.
    EXPECT_EQ(form.ListBox_PingValue.items(), (std::vector<std::string>{"50", "60"}));
    EXPECT_EQ(chosenLine(form), L"http://b.example/") << "the first run's 50 ms still counts";
}

TEST_F(MirrorChoice, BlankLinesStayListedButAreNeitherMeasuredNorChosen) {
    // An empty line and a line of one space are both blank here, and the single lookup shows that
    // neither reaches the measurement. The mirror between them has no time at all, yet a blank
    // line, which sorts ahead of it, must not be taken in its place.
    TForm1& form = runWith({{"", ""}, {"http://z.example/", "z.example"}, {" ", ""}});
    EXPECT_EQ(form.ListBox_UpdateServerUrl.items(), (std::vector<std::string>{"", "http://z.example/", " "}));
    EXPECT_EQ(updater.services.lookups, (std::vector<std::string>{"z.example"}));
    EXPECT_EQ(chosenLine(form), L"http://z.example/");
}

TEST_F(MirrorChoice, NoMirrorEndsTheRunInsteadOfWaiting) {
    TForm1& form = runWith({{"", ""}});
    // The lack of mirrors is noticed only when the choice falls due; the 3000 ms to the close
    // start from there.
    virtualClock().advance(3000);
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"没有可用的升级站点,无法进行更新.");
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_FALSE(virtualClock().isRunning(form.TimerCheckPingEnd));
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(MirrorChoice, MainServerGoneOnTheRecheckEndsTheRun) {
    // The first answer lets the lists be fetched, the second is for the check made before the
    // measurement. So the update list is loaded, but no host is looked up.
    updater.services.reachable = {true, false};
    TForm1& form = runWith({{"http://a.example/", "a.example", "127.0.0.11", "5"}}, "a.exe|1|\r\n");
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"---->升级服务器无法访问或者暂时繁忙");
    EXPECT_TRUE(updater.services.lookups.empty());
    EXPECT_EQ(form.ListBoxUpdateDownLoad.items(), (std::vector<std::string>{"a.exe|1|"}));
    EXPECT_NE(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure) << "the blink goes on";
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(MirrorChoice, WindowClosedWhileTheChoiceWaitsEndsTheRunThere) {
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = "http://a.example/\r\n";
    updater.services.served[std::string(kMainServer) + "updatelist.txt"] = "main.exe|12|\r\n";
    updater.services.hosts["a.example"] = "127.0.0.11";
    updater.services.echoes["127.0.0.11"] = "5";
    // Written by hand because `runWith` sets only the visibility, and this test needs a main
    // program that is to be started after the run.
    updater.writeStandardConfig("UpdateVisible=true\r\nProcessName=main.exe\r\nUpdatedRunProcessName=true\r\n");
    updater.writeFile("main.exe", "running");
    TForm1& form = updater.startAndRunChain();
    // The user's close waits in the queue that the choice lets through first.
    PostMessageW(form.handle(), WM_CLOSE, 0, 0);
    virtualClock().advance(3000);
    EXPECT_TRUE(form.closed());
    // Closing early still starts the main program, once, although nothing was updated.
    EXPECT_EQ(updater.services.started, (std::vector<std::string>{"\"" + updater.path("main.exe") + "\" @ 5"}));
    // Time enough for timers of the run to fire if the close had left them going. A run that went
    // on would end the program just started or begin a transfer; the log ending at the speed test
    // shows that no choice was made.
    virtualClock().advance(10000);
    EXPECT_TRUE(updater.services.killed.empty()) << "the main program just started again lives on";
    EXPECT_TRUE(updater.services.transfers.empty());
    EXPECT_EQ(form.MemoUpdateLog.lines().back(), L"正在对升级站点测速,请稍候...");
}

TEST_F(MirrorChoice, UpdateListLosesEmptyLinesBetweenEntriesAtLoading) {
    // The text splits into "", "a.exe|1|", "", "", " " and "b.exe|2|". The two empty lines after
    // the first entry go, while the leading empty line and the line holding a space stay, so code
    // that reads this list still has to cope with blank items.
    TForm1& form = runWith({{"http://a.example/", "a.example", "127.0.0.11", "5"}},
                           "\r\na.exe|1|\r\n\r\n\r\n \r\nb.exe|2|\r\n");
    EXPECT_EQ(form.ListBoxUpdateDownLoad.items(), (std::vector<std::string>{"", "a.exe|1|", " ", "b.exe|2|"}));
}

}  // namespace
