#include "updater_fixture.h"

#include "winui/application.h"

#include <gtest/gtest.h>

namespace {

using testing_support::kMainServer;
using testing_support::UpdaterFixture;
using testing_support::virtualClock;

using Lines = std::vector<std::wstring>;

bool onScreen(const TForm1& form) { return IsWindowVisible(form.handle()) != FALSE; }

// Today's date query, as the updater builds it.
std::string todayQuery() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char digits[16];
    wsprintfA(digits, "?%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return digits;
}

class Run : public ::testing::Test {
protected:
    // Advances past the close timer and tells whether the window closed exactly then.
    bool closesAfter(TForm1& form, std::uint64_t ms) {
        virtualClock().advance(ms - 1);
        if (form.closed()) return false;
        virtualClock().advance(1);
        return form.closed();
    }
    UpdaterFixture updater;
};

TEST_F(Run, SilentRunNeverShowsTheWindowButLogsEverything) {
    updater.writeStandardConfig("UpdateVisible=TRUE\r\n");
    updater.services.online = false;
    TForm1& form = updater.startAndRunChain();
    EXPECT_FALSE(onScreen(form));
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"正在初始化...", L"网络状态:No"}));
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(Run, VisibleRunShowsTheWindowOnTop) {
    updater.writeStandardConfig();
    updater.services.online = false;
    TForm1& form = updater.startAndRunChain();
    EXPECT_TRUE(onScreen(form));
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_ChuShiHua));
}

TEST_F(Run, WebSiteInsteadOfUpdateOpensItOnceAndCloses) {
    updater.writeStandardConfig("GoUrl=HTTP://Example.com/Big\r\n");
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"文件较大建议到官方网站下载升级包..."}));
    EXPECT_EQ(updater.services.opened, (std::vector<std::string>{"http://example.com/big"}));
    EXPECT_TRUE(updater.services.downloads.empty());
    EXPECT_TRUE(updater.services.checkedUrls.empty());
    EXPECT_TRUE(onScreen(form)) << "a visible run shows the window before it goes to the site";
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(Run, MainServerUnreachableShowsFailureAndFetchesNothing) {
    updater.writeStandardConfig();
    updater.services.reachable = {false};
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"正在初始化...", L"网络状态:正常", L"升级主服务器繁忙,请稍候再升级."}));
    EXPECT_EQ(updater.services.checkedUrls, (std::vector<std::string>{kMainServer}));
    EXPECT_TRUE(updater.services.downloads.empty());
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(Run, FailedSecondListKeepsTheFirstAndStops) {
    updater.writeStandardConfig();
    updater.services.served[std::string(kMainServer) + "serverurl.txt"] = "http://127.0.0.2/files/\r\n";
    TForm1& form = updater.startAndRunChain();
    EXPECT_EQ(form.MemoUpdateLog.lines(), (Lines{L"正在初始化...", L"网络状态:正常", L"升级主服务器正常.",
                                                 L"serverurl.txt下载成功.", L"updatelist.txt下载失败.",
                                                 L"服务器繁忙请稍候再进行升级..."}));
    const std::string query = todayQuery();
    EXPECT_EQ(updater.services.downloads,
              (std::vector<std::string>{std::string(kMainServer) + "serverurl.txt" + query + " -> " +
                                            updater.path("serverurl.txt"),
                                        std::string(kMainServer) + "updatelist.txt" + query + " -> " +
                                            updater.path("updatelist.txt")}));
    EXPECT_EQ(updater.readFile("serverurl.txt"), "http://127.0.0.2/files/\r\n");
    EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
    EXPECT_FALSE(virtualClock().isRunning(form.Timer_ChuShiHua));
    EXPECT_TRUE(closesAfter(form, 3000));
}

TEST_F(Run, MissingListFilesLeaveTheProgramRestingWithTheStatusText) {
    struct Case {
        const char* present;
        const wchar_t* status;
    };
    for (const Case& c : {Case{nullptr, L"无法获取升级服务器列表信息."}, Case{"ServerUrl.txt", L"无法获取更新文件列表信息."}}) {
        UpdaterFixture fixture;
        fixture.writeConfig(std::string("ServerUrl=") + kMainServer + "\r\n");
        if (c.present) fixture.writeFile(c.present, "http://127.0.0.2/\r\n");
        TForm1& form = fixture.startAndRunChain();
        EXPECT_EQ(form.StatusBar.panelText(0), c.status);
        EXPECT_EQ(form.CoolTrayIcon1.iconIndex(), TForm1::ImageCaseFailure);
        virtualClock().advance(60000);
        EXPECT_FALSE(form.closed()) << "resting until the user closes";
        EXPECT_TRUE(fixture.services.downloads.empty()) << "no list name configured, nothing fetched";
    }
}

}  // namespace
