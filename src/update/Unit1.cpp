#include "update/Unit1.h"

#include "core/ansi_text.h"
#include "core/entry_checksum.h"
#include "core/maker.h"
#include "core/text_lines.h"
#include "core/update_list.h"
#include "core/update_urls.h"
#include "core/updater_files.h"
#include "core/url.h"
#include "update/Unit_Function.h"
#include "update/delta_download.h"
#include "update/error_line.h"
#include "update/hand_over_files.h"
#include "update/installed_files_record.h"
#include "update/release_lists.h"
#include "update/Unit_RefreshTrayIcon.h"
#include "update/download_folder.h"
#include "update/folder_checks.h"
#include "update/updater_version.h"
#include "winui/application.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <algorithm>

namespace {

using winui::Bounds;

winui::Application& app() { return winui::Application::instance(); }

// The window's caption for a product: the updater's own name unless the vendor's
// configuration gives theirs.
std::wstring captionFor(const std::wstring& product) {
    return product + L"[文件校验版] Ver:" + std::wstring(kUpdaterVersion);
}
const wchar_t* const kSupportTail = L" 提供技术支持";
const std::string kMakerSupportUrl = std::string(maker::MakerSiteUrl) + "/?qq=Kestrine";
const int kFooterRight = 395 - 4;
const wchar_t* const kLeaving = L"正在退出升级程序...";
// The names the run reads its two lists by, and the ones publish serves them under.
const char* const kServerListName = core::defaultServerListName.data();
const char* const kUpdateListName = core::defaultUpdateListName.data();
const wchar_t* const kNeedsRights = L"请以有权写入该目录的用户(例如以管理员身份)运行升级程序.";

winui::ListBoxCreateArgs list(Bounds bounds) { return {.bounds = bounds}; }
winui::ListBoxCreateArgs sortedList(Bounds bounds) { return {.bounds = bounds, .sorted = true}; }

// The local date of this moment, for the query that keeps caches from serving old files.
std::chrono::year_month_day today() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return std::chrono::year_month_day{std::chrono::year{now.wYear}, std::chrono::month{now.wMonth},
                                       std::chrono::day{now.wDay}};
}

// A line of the mirror list that names no mirror.
bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// The reason a failed run gives in the log file: its first line, without the arrow that
// marks a file's line in the window.
std::wstring failureReason(const RunEnd& end) {
    if (end.lines.empty()) return L"";
    const std::wstring& first = end.lines.front();
    return first.substr(std::min(first.find_first_not_of(L"->"), first.size()));
}

HICON loadIcon(const wchar_t* name, int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

void arm(winui::Timer& timer, std::uint32_t ms) {
    timer.setEnabled(true);
    timer.setInterval(ms);
}

void stop(winui::Timer& timer) {
    timer.setEnabled(false);
    timer.setInterval(0);
}

TForm1::TForm1(std::string appPath, UpdaterServices& services, std::vector<std::wstring> recoveryLog,
               bool watchInterrupted)
    : winui::Form(winui::FormCreateArgs{.caption = captionFor(L"Updexa"),
                                         .clientWidth = 395,
                                         .clientHeight = 250,
                                         .minimizeBox = false,
                                         .systemMenu = false,
                                         .stayOnTop = true}),
      appPath_(std::move(appPath)),
      services_(services),
      supportUrl_(kMakerSupportUrl),
      recoveryLog_(std::move(recoveryLog)),
      runLog_(appPath_),
      release_(
          appPath_, services_, [this](const std::wstring& line) { log(line); },
          [this](core::HealthVerdict verdict, const core::HealthWatch& watch) {
              runStep([&] { healthVerdict(verdict, watch); });
          },
          watchInterrupted),
      PageControl1(handle(), Bounds{0, 0, 393, 209}),
      TabSheet1(PageControl1.addPage(L"  主界面  ")),
      GroupBox1(TabSheet1.handle(), Bounds{0, 0, 385, 181}, L""),
      MemoUpdateLog(GroupBox1.handle(), winui::EditCreateArgs{.bounds = Bounds{2, 10, 381, 115},
                                                            .multiLine = true,
                                                            .verticalScrollBar = true,
                                                            .border = false}),
      Label6(GroupBox1.handle(), Bounds{8, 136, 270, 12}, L"需要下载:          KB 已经下载:          KB"),
      Edit_DownLoadSize_B(GroupBox1.handle(), winui::EditCreateArgs{.bounds = Bounds{63, 133, 56, 21}, .readOnly = true}),
      Edit_DownLoadSize_A(GroupBox1.handle(), winui::EditCreateArgs{.bounds = Bounds{195, 133, 56, 21}, .readOnly = true}),
      DownLoadProgressBar(GroupBox1.handle(), Bounds{2, 160, 381, 17}),
      Label14(handle(), Bounds{168, 216, 224, 12},
              L"Quillhaven " + winui::wideFromUtf8(core::hostOf(maker::MakerSiteUrl)) + kSupportTail),
      StatusBar(handle(), {50}, 19),
      PageControl2(handle(), Bounds{424, 16, 489, 497}),
      TabSheet3(PageControl2.addPage(L"读取版本信息")),
      TabSheet4(PageControl2.addPage(L"下载列表")),
      TabSheet6(PageControl2.addPage(L"按钮模块")),
      GroupBox2(TabSheet3.handle(), Bounds{8, 8, 465, 440}, L"读取配置文件"),
      ButtonReadIni(GroupBox2.handle(), Bounds{16, 408, 75, 25}, L"读取INI"),
      ServerUrl(GroupBox2.handle(), Bounds{16, 40, 420, 21}, L"主服务器地址:"),
      Edit_ProcessName(GroupBox2.handle(), Bounds{16, 82, 420, 21}, L"主程序进程名:"),
      UpdatedRunProcessName(GroupBox2.handle(), Bounds{16, 124, 420, 21}, L"是否自动运行主程序:"),
      Edit_UpdateVisible(GroupBox2.handle(), Bounds{16, 166, 420, 21}, L"是否静默升级:"),
      EditGoUrl(GroupBox2.handle(), Bounds{16, 208, 420, 21}, L"是否需要跳出官网:"),
      Edit_UpdateFileList(GroupBox2.handle(), Bounds{16, 250, 420, 21}, L"升级文件列表文件名:"),
      Edit_ServerUrlFileName(GroupBox2.handle(), Bounds{16, 292, 420, 21}, L"升级服务器站点列表文件名:"),
      Edit_ZipFileName(GroupBox2.handle(), Bounds{16, 334, 420, 21}, L"特殊自解压缩包文件名:"),
      Edit_PublicKey(GroupBox2.handle(), Bounds{16, 376, 420, 21}, L"更新列表签名公钥:"),
      Button_JianCeWangLuo(TabSheet4.handle(), Bounds{8, 8, 120, 25}, L"检测网络状态"),
      Label4(TabSheet4.handle(), Bounds{8, 40, 230, 12}, L"批量下载 ServerUrl.txt UpdateList.txt"),
      ListBoxServerTxt(TabSheet4.handle(), list(Bounds{8, 56, 230, 50})),
      Button_DownLoadServerTxt(TabSheet4.handle(), Bounds{8, 110, 75, 25}, L"下载3 txt"),
      Button_LoadVer(TabSheet4.handle(), Bounds{90, 110, 75, 25}, L"读取版本"),
      Label3(TabSheet4.handle(), Bounds{8, 144, 230, 12}, L"升级服务器列表:"),
      ListBox_UpdateServerUrl(TabSheet4.handle(), list(Bounds{8, 160, 230, 80})),
      ListBox_ServerUrl(TabSheet4.handle(), sortedList(Bounds{244, 160, 230, 80})),
      ListBox_PingValue(TabSheet4.handle(), sortedList(Bounds{244, 56, 230, 80})),
      ButtonUpdateWebPing(TabSheet4.handle(), Bounds{8, 246, 75, 25}, L"网站测速"),
      Label5(TabSheet4.handle(), Bounds{8, 280, 230, 12}, L"需要更新的文件下载列表"),
      ListBoxUpdateDownLoad(TabSheet4.handle(), list(Bounds{8, 296, 230, 100})),
      ListBoxSplit(TabSheet4.handle(), list(Bounds{244, 296, 230, 100})),
      Button_DownUpdateing(TabSheet4.handle(), Bounds{8, 404, 150, 25}, L"检查程序是否需要更新"),
      Button_KillProcess(TabSheet6.handle(), Bounds{8, 8, 200, 25}, L"结束相关进程"),
      Button_DeleteUpdateFile(TabSheet6.handle(), Bounds{8, 40, 200, 25}, L"删除Update目录下文件"),
      Button_SoftCloseDelFile(TabSheet6.handle(), Bounds{8, 72, 200, 25}, L"升级程序退出需要删除的文件"),
      Button_UpdateME(TabSheet6.handle(), Bounds{8, 104, 200, 25}, L"升级程序自我更新"),
      Button_Rrunme(TabSheet6.handle(), Bounds{8, 136, 200, 25}, L"重启自身"),
      ButtonHideSYSICO(TabSheet6.handle(), Bounds{8, 168, 200, 25}, L"系统托盘") {
    if (!app().mainForm()) app().setMainForm(this);
    setDesktopCentred(true);
    setIcon(loadIcon(L"MAINICON", 32));
    PageControl2.setActiveIndex(1);
    // The two boxes lie over the gaps of the caption; its parts keep to the boxes' edges.
    Label6.placeParts({0, 114, 246});
    Label14.fitCaption(kFooterRight);
    Label14.setTextColour(RGB(0, 0, 128));
    Label14.setCursor(LoadCursorW(nullptr, IDC_HELP));
    StatusBar.setPanelText(0, L"");

    fillTrayMenu();
    loadTrayImages();
    CoolTrayIcon1.setHint(L"Upgradia程序");
    CoolTrayIcon1.setPopupMenu(&PopupMenu1);

    wireEvents();
    showRecoveryLog();
    refuseInterruptedRelease();
    app().guard([this] { FormCreate(); });
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::fillTrayMenu() {
    PopupMenu1.addItem(L"隐藏窗口", [this] { N1Click(); });
    PopupMenu1.addItem(L"显示窗口", [this] { N2Click(); });
    PopupMenu1.addItem(L"强制退出", [this] { N4Click(); });
}

void TForm1::loadTrayImages() {
    CoolTrayIcon1.setIcons({loadIcon(L"TRAY_CASE", 16), loadIcon(L"TRAY_DOWNLOAD", 16), loadIcon(L"TRAY_FAILURE", 16)});
    CoolTrayIcon1.setIconIndex(ImageCase);
}

void TForm1::wireEvents() {
    ButtonReadIni.onClick = [this] { ButtonReadIniClick(); };
    Button_JianCeWangLuo.onClick = [this] { Button_JianCeWangLuoClick(); };
    Button_DownLoadServerTxt.onClick = [this] { Button_DownLoadServerTxtClick(); };
    Button_LoadVer.onClick = [this] { Button_LoadVerClick(); };
    ButtonUpdateWebPing.onClick = [this] { ButtonUpdateWebPingClick(); };
    Button_DownUpdateing.onClick = [this] { Button_DownUpdateingClick(); };
    ButtonHideSYSICO.onClick = [this] { ButtonHideSYSICOClick(); };
    Button_KillProcess.onClick = [this] { Button_KillProcessClick(); };
    Button_DeleteUpdateFile.onClick = [this] { Button_DeleteUpdateFileClick(); };
    Button_UpdateME.onClick = [this] { Button_UpdateMEClick(); };
    Button_SoftCloseDelFile.onClick = [this] { Button_SoftCloseDelFileClick(); };
    Button_Rrunme.onClick = [this] { Button_RrunmeClick(); };
    onClose = [this] { FormClose(); };
    Label6.onClick = [this] { Label6Click(); };
    Label14.onClick = [this] { Label14Click(); };
    Timer_ChuShiHua.setOnTimer([this] { runStep([this] { Timer_ChuShiHuaTimer(); }); });
    TimerCheckPingEnd.setOnTimer([this] { runStep([this] { TimerCheckPingEndTimer(); }); });
    TimerUpdateEnd.setOnTimer([this] { runStep([this] { TimerUpdateEndTimer(); }); });
    TimerCloseMe.setOnTimer([this] { TimerCloseMeTimer(); });
    ICO_Server.setOnTimer([this] { ICO_ServerTimer(); });
    ICO_ServerDown.setOnTimer([this] { ICO_ServerDownTimer(); });
    CoolTrayIcon1.onClick = [this] { CoolTrayIcon1Click(); };
}

void TForm1::showRecoveryLog() {
    for (const std::wstring& line : recoveryLog_) MemoUpdateLog.appendLine(line);
}

void TForm1::refuseInterruptedRelease() {
    for (const std::wstring& line : release_.refuseInterruptedRelease()) {
        // Part of what the start did: it stays in view with the recovery's lines.
        recoveryLog_.push_back(line);
        log(line);
    }
}

void TForm1::log(const std::wstring& line) {
    MemoUpdateLog.appendLine(line);
    runLog_.write(line);
}

void TForm1::statusText(const std::wstring& text) { StatusBar.setPanelText(0, text); }

void TForm1::ShowTrayFailure() {
    stop(ICO_Server);
    stop(ICO_ServerDown);
    CoolTrayIcon1.setIconIndex(ImageCaseFailure);
}

RunEnd RunEnd::entryFailed(std::wstring line) { return {.lines = {std::move(line), L"更新站点繁忙请稍候再进行更新..."}}; }

void TForm1::endRun(const RunEnd& end) {
    for (const std::wstring& line : end.lines) log(line);
    if (!outcome_) outcome_.emplace(end.outcome, failureReason(end));
    if (end.trayFailure) ShowTrayFailure();
    stop(Timer_ChuShiHua);
    stop(TimerCheckPingEnd);
    stop(TimerUpdateEnd);
    arm(TimerCloseMe, end.closeAfterMs);
}

void TForm1::runStep(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        endRun({.lines = {errorLine(error), kLeaving}, .trayFailure = true});
    }
}

void TForm1::FormCreate() {
    if (!winui::fileExists(appPath_ + std::string(core::configurationFileName))) {
        endRun({.lines = {L"缺少配置文件,无法进行更新...", kLeaving}});
        return;
    }
    try {
        ButtonReadIni.click();
    } catch (const std::exception& error) {
        // A configuration that cannot be read ends the run like a missing one: going on
        // with the defaults would drop a configured public key.
        endRun({.lines = {errorLine(error), kLeaving}});
        return;
    }
    app().setShowMainForm(false);
    arm(Timer_ChuShiHua, 3000);
    arm(ICO_Server, 500);
    CoolTrayIcon1.setVisible(true);
    app().removeTaskbarButton();
}

void TForm1::FormDestroy() { CoolTrayIcon1.setVisible(false); }

void TForm1::ButtonReadIniClick() {
    const std::string path = appPath_ + std::string(core::configurationFileName);
    if (!winui::fileExists(path)) return;
    const core::ProfileText ini(winui::readFileBytes(path), winui::systemLeadBytes(), winui::ansiFromUtf8);
    const core::UpdaterSettings settings = core::readUpdaterSettings(ini, heldSettings(), winui::lowerAnsi);
    ServerUrl.setText(settings.serverUrl);
    Edit_ProcessName.setText(settings.processName);
    UpdatedRunProcessName.setText(settings.updatedRunProcessName);
    Edit_UpdateVisible.setText(settings.updateVisible);
    EditGoUrl.setText(settings.goUrl);
    // Written empty, a list name fetches nothing and the run reads the list the folder holds.
    Edit_ServerUrlFileName.setText(settings.serverUrlFileName);
    Edit_ZipFileName.setText(settings.zipFileName);
    if (!Edit_ServerUrlFileName.text().empty()) ListBoxServerTxt.add(Edit_ServerUrlFileName.text());
    Edit_UpdateFileList.setText(settings.updateFileList);
    if (!Edit_UpdateFileList.text().empty()) ListBoxServerTxt.add(Edit_UpdateFileList.text());
    Edit_PublicKey.setText(settings.publicKey);
    rootKey_ = settings.rootKey;
    showVendor(settings.productName, settings.supportUrl);
    const std::string& seconds = settings.healthCheckSeconds;
    const std::optional<std::uint32_t> parsed = core::parseHealthCheckSeconds(seconds);
    if (!parsed) {
        throw winui::Error("配置文件中的HealthCheckSeconds无效(应为0到" +
                           std::to_string(core::maxHealthCheckSeconds) + "之间的秒数): " + winui::utf8FromAnsi(seconds));
    }
    release_.configure({.healthCheckSeconds = *parsed,
                        .mainProgram = mainProgram(),
                        .packageName = winui::lowerAnsi(Edit_ZipFileName.text()),
                        .keyed = publicKeyConfigured()});
}

core::UpdaterSettings TForm1::heldSettings() const {
    return {.serverUrl = ServerUrl.text(),
            .processName = Edit_ProcessName.text(),
            .updatedRunProcessName = UpdatedRunProcessName.text(),
            .updateVisible = Edit_UpdateVisible.text(),
            .goUrl = EditGoUrl.text(),
            .serverUrlFileName = Edit_ServerUrlFileName.text(),
            .zipFileName = Edit_ZipFileName.text(),
            .updateFileList = Edit_UpdateFileList.text(),
            .publicKey = Edit_PublicKey.text(),
            .rootKey = rootKey_,
            .healthCheckSeconds = {}};
}

void TForm1::Timer_ChuShiHuaTimer() {
    stop(Timer_ChuShiHua);
    MemoUpdateLog.clear();
    // What the recovery at start did stays in view.
    showRecoveryLog();
    log(L"正在初始化...");
    logUnclearSwitch(L"UpdateVisible", Edit_UpdateVisible.text(), L"显示升级窗口");
    logUnclearSwitch(L"UpdatedRunProcessName", UpdatedRunProcessName.text(), L"升级后不自动运行主程序");
    if (Edit_UpdateVisible.text() == "true") {
        ButtonHideSYSICOClick();
    } else {
        CoolTrayIcon1.showBalloon(L"提示:", L"正在检查更新...\r.", winui::BalloonIcon::Info, 10);
        CoolTrayIcon1Click();
    }
    if (!EditGoUrl.text().empty()) {
        MemoUpdateLog.clear();
        services_.openWithExplorer(handle(), EditGoUrl.text());
        endRun({.lines = {L"文件较大建议到官方网站下载升级包..."}});
        return;
    }
    Button_JianCeWangLuo.click();
}

// Only "true" switches a setting on; anything else written there (a program's name, say)
// is taken as "false", which the log says, so that a guess at the value does not go unseen.
void TForm1::logUnclearSwitch(const wchar_t* setting, const std::string& value, const wchar_t* effect) {
    if (value.empty() || value == "true" || value == "false") return;
    log(L"-->配置文件中的" + std::wstring(setting) + L"为\"" + winui::wideFromAnsi(value) +
        L"\",既不是true也不是false,按false处理(" + effect + L").");
}

void TForm1::Button_JianCeWangLuoClick() {
    if (!services_.networkOnline()) {
        endRun({.lines = {L"网络状态:No"}});
        return;
    }
    log(L"网络状态:正常");
    std::string failure;
    if (!services_.serverReachable(ServerUrl.text(), failure)) {
        endRun({.lines = {L"升级主服务器繁忙,请稍候再升级.",
                          L"-->无法连接" + winui::wideFromAnsi(ServerUrl.text()) + L": " + winui::wideFromUtf8(failure)},
                .trayFailure = true});
        return;
    }
    log(L"升级主服务器正常.");
    // Whatever the rest of the chain does, the start-up timer stays stopped and the
    // balloon goes once it has returned.
    winui::ScopeGuard afterChain([this] {
        stop(Timer_ChuShiHua);
        CoolTrayIcon1.hideBalloon();
    });
    Button_DownLoadServerTxt.click();
}

bool TForm1::publicKeyConfigured() const { return !Edit_PublicKey.text().empty() || !rootKey_.empty(); }

void TForm1::Button_DownLoadServerTxtClick() {
    fetchedLists_.clear();
    patches_.clear();
    // The lists are the first files a run writes into the program folder.
    if (!mayWriteIn(appPath_, L"程序目录")) return;
    if (downloadLists()) Button_LoadVer.click();
}

bool TForm1::downloadLists() {
    std::optional<ConfiguredKey> configured;
    if (publicKeyConfigured()) {
        // A root, when configured, names the release keys; the public key alone is then unused.
        const bool rooted = !rootKey_.empty();
        const core::Base64Read<core::Ed25519PublicKey> key =
            core::publicKeyFromBase64(rooted ? rootKey_ : Edit_PublicKey.text());
        if (!key.value) {
            endRun({.lines = {(rooted ? L"配置文件中的根公钥无效(" : L"配置文件中的公钥无效(") +
                              winui::wideFromUtf8(core::base64Reason(key.refusal)) + L")."},
                    .trayFailure = true});
            return false;
        }
        configured = ConfiguredKey{.key = *key.value, .root = rooted};
    }
    if (!makeDownloadFolder()) return false;
    std::vector<std::string> names;
    for (int i = 0; i < ListBoxServerTxt.count(); ++i) names.push_back(ListBoxServerTxt.item(i));
    ReleaseLists lists({.appPath = appPath_,
                        .downloadFolder = appPath_ + std::string(core::downloadFolderName) + "\\",
                        .serverUrl = ServerUrl.text(),
                        .names = std::move(names)},
                       services_, [this](const std::wstring& line) { log(line); }, today);
    if (std::optional<std::vector<std::wstring>> refusal = lists.download(configured)) {
        // A release this machine's turn has not come for leaves nothing to update yet.
        if (lists.heldBack()) {
            endRun({.lines = std::move(*refusal),
                    .closeAfterMs = RunEnd::kCloseAfterSuccessMs,
                    .outcome = RunOutcome::heldBack});
        } else {
            endRun({.lines = std::move(*refusal), .trayFailure = true});
        }
        return false;
    }
    fetchedLists_ = lists.fetched();
    release_.setRelease(lists.release());
    patches_ = lists.patches();
    return true;
}

std::optional<std::string> TForm1::loadedList(const std::string& name) {
    const auto fetched = fetchedLists_.find(winui::lowerAnsi(name));
    if (fetched != fetchedLists_.end()) return fetched->second;
    // With a key only what verified in this run is loaded. Without one, a list the
    // configuration does not name is taken as it lies in the folder.
    if (publicKeyConfigured()) return std::nullopt;
    const std::string path = appPath_ + name;
    if (!winui::fileExists(path)) return std::nullopt;
    return winui::readFileBytes(path);
}

void TForm1::Button_LoadVerClick() {
    const std::optional<std::string> serverList = loadedList(kServerListName);
    if (!serverList) {
        endWithoutList(L"无法获取升级服务器列表信息.", L"ServerUrlFileName", Edit_ServerUrlFileName.text(), kServerListName);
        return;
    }
    ListBox_UpdateServerUrl.setItems(core::splitLines(*serverList));
    const std::optional<std::string> updateList = loadedList(kUpdateListName);
    if (!updateList) {
        endWithoutList(L"无法获取更新文件列表信息.", L"UpdateFileList", Edit_UpdateFileList.text(), kUpdateListName);
        return;
    }
    ListBoxUpdateDownLoad.setItems(core::removeBlankLines(core::splitLines(*updateList)));
    std::string failure;
    if (services_.serverReachable(ServerUrl.text(), failure)) {
        ButtonUpdateWebPing.click();
    } else {
        endRun({.lines = {L"---->升级服务器无法访问或者暂时繁忙"}});
    }
}

// A list the run could not load leaves it nothing to do. Only a setting keeps a list from
// this run (a list it names that fails to arrive has ended the run already): the log says
// which, and the run ends, a silent one as well, which would otherwise hold the updater's
// mutex unseen for as long as the session lasts.
void TForm1::endWithoutList(const std::wstring& status, const wchar_t* setting, const std::string& configured,
                            const char* listName) {
    statusText(status);
    std::vector<std::wstring> lines{status};
    if (configured != winui::lowerAnsi(listName)) {
        const std::wstring value = configured.empty() ? L"为空" : L"为\"" + winui::wideFromAnsi(configured) + L"\"";
        lines.push_back(L"-->配置文件中的" + std::wstring(setting) + value + L"(应为" + winui::wideFromAnsi(listName) +
                        L"),无法继续更新.");
    }
    endRun({.lines = std::move(lines), .trayFailure = true});
}

void TForm1::ButtonUpdateWebPingClick() {
    log(L"正在对升级站点测速,请稍候...");
    const std::size_t first = mirrorTimes_.size();
    const int count = ListBox_UpdateServerUrl.count();
    for (int i = 0; i < count; ++i) {
        const std::string url = ListBox_UpdateServerUrl.item(i);
        // A blank line names no mirror: it stays in the list but is neither measured nor chosen.
        if (blank(url)) continue;
        const std::string host = core::mirrorHost(url, winui::systemLeadBytes());
        std::string address;
        core::MirrorTime measured{"", url};
        if (services_.hostToIp(host, address)) measured.time = services_.ping(address).value_or("");
        ListBox_PingValue.add(measured.time);
        ListBox_ServerUrl.add(core::resultItem(measured));
        mirrorTimes_.push_back(measured);
    }
    const std::span<core::MirrorTime> measured = std::span(mirrorTimes_).subspan(first);
    if (!measured.empty() && std::ranges::none_of(measured, core::echoAnswered)) timeMirrorsByRequest(measured);
    arm(TimerCheckPingEnd, 3000);
}

void TForm1::timeMirrorsByRequest(std::span<core::MirrorTime> mirrors) {
    for (core::MirrorTime& mirror : mirrors) {
        const std::optional<std::uint32_t> ms = services_.requestTime(mirror.url);
        mirror.time = ms ? std::to_string(*ms) : "";
    }
}

void TForm1::TimerCheckPingEndTimer() {
    app().processMessages();
    // The user may have closed the window meanwhile: the close sequence has run, and a turn
    // now could end the main program it has just started again.
    if (closed()) return;
    mirrorRanking_ = core::rankedMirrors(mirrorTimes_);
    if (mirrorRanking_.empty()) {
        // No mirror to fetch from: the run ends here instead of waiting for one.
        endRun({.lines = {L"没有可用的升级站点,无法进行更新."}, .trayFailure = true});
        return;
    }
    log(L"最快的升级站点是:" + winui::wideFromAnsi(mirrorRanking_.front()));
    log(L"正在下载更新文件...");
    Button_DownUpdateing.click();
    stop(TimerCheckPingEnd);
}

void TForm1::Button_DownUpdateingClick() {
    // A turn that skips its entry begins the next one at once; looping instead of calling
    // the handler again keeps a long list of unchanged files from deepening the stack.
    while (takeUpFirstEntry() == Turn::next) {
    }
    if (ListBoxUpdateDownLoad.count() != 0) return;
    addDroppedFiles();
    // Every file has arrived and passed its check: now the release goes in, whole or not at all.
    if (!release_.empty()) installRelease();
}

std::vector<core::InstalledFile> TForm1::listedFiles() {
    const std::optional<std::string> list = loadedList(kUpdateListName);
    return list ? ListedFiles(core::splitLines(*list)) : std::vector<core::InstalledFile>{};
}

void TForm1::addDroppedFiles() {
    if (closed()) return;
    release_.addDroppedFiles(listedFiles());
}

TForm1::Turn TForm1::takeUpFirstEntry() {
    arm(TimerUpdateEnd, 3000);
    if (ListBoxUpdateDownLoad.count() == 0) return Turn::done;
    if (!makeDownloadFolder()) return Turn::done;
    const std::string item = ListBoxUpdateDownLoad.item(0);
    const core::EntryParse parse = core::parseUpdateEntry(item, winui::systemLeadBytes(), winui::lowerAnsi);
    if (parse.kind == core::EntryParse::Kind::blank) {
        removeFirstEntry();
        return Turn::next;
    }
    ListBoxSplit.setItems(parse.fields);
    if (parse.kind == core::EntryParse::Kind::refused) {
        // Nothing is fetched or written for an entry the list format cannot carry, or
        // one that would reach outside the program folder.
        endRun(RunEnd::entryFailed(L"-->更新列表中的条目无效(" +
                                   winui::wideFromUtf8(core::refusalReason(parse.refusal)) + L"): " +
                                   winui::wideFromAnsi(item)));
        return Turn::done;
    }
    const core::EntryChecksum checksum = core::entryChecksum(
        parse.entry, publicKeyConfigured() ? core::ChecksumDemand::required : core::ChecksumDemand::optional);
    if (checksum.refusal) {
        endRun(RunEnd::entryFailed(L"-->更新列表中的条目无效(" + winui::wideFromUtf8(*checksum.refusal) + L"): " +
                                   winui::wideFromAnsi(item)));
        return Turn::done;
    }
    current_ = parse.entry;
    currentDigest_ = checksum.digest;
    mirrorInUse_ = 0;
    // The entry's folders are made by the install stage, which holds each as it goes.
    const std::string installed = core::installedPlace(appPath_, current_.folder, current_.name);
    const std::wstring name = winui::wideFromAnsi(current_.name);
    if (!winui::fileExists(installed)) {
        log(name + L"正在下载...");
        beginDownload(installed);
        return Turn::done;
    }
    if (matchesListing(installed)) {
        log(name + L"不需要更新...");
        removeFirstEntry();
        return Turn::next;
    }
    // The programs that run from this file are ended only in the install stage, once the
    // whole release has arrived: a download that fails leaves them running.
    log(name + L"正在更新...");
    beginDownload(installed);
    return Turn::done;
}

bool TForm1::matchesListing(const std::string& file) const {
    if (GetFileSizeByName(file) != current_.size) return false;
    return !currentDigest_ || GetFileSha256ByName(file) == currentDigest_;
}

std::string TForm1::mirrorInUse() const {
    return mirrorInUse_ < mirrorRanking_.size() ? mirrorRanking_[mirrorInUse_] : "";
}

bool TForm1::fetchFromNextMirror(const std::wstring& failure) {
    if (mirrorInUse_ + 1 >= mirrorRanking_.size()) return false;
    ++mirrorInUse_;
    log(failure + L" 改用升级站点:" + winui::wideFromAnsi(mirrorInUse()));
    // What the failed mirror left is no start for another: its bytes may be what failed.
    const std::string target = choiceTarget(appPath_, choices_[choiceInUse_]);
    DeleteFileA(target.c_str());
    DeleteFileA((target + ".log").c_str());
    choiceInUse_ = 0;
    startDownload();
    return true;
}

bool TForm1::fetchNextChoice(const std::wstring& failure) {
    if (choiceInUse_ + 1 >= choices_.size()) return fetchFromNextMirror(failure);
    const std::string target = choiceTarget(appPath_, choices_[choiceInUse_]);
    DeleteFileA(target.c_str());
    DeleteFileA((target + ".log").c_str());
    ++choiceInUse_;
    const core::DownloadChoice& next = choices_[choiceInUse_];
    log(failure + L" 改为下载" + (next.kind == core::DownloadKind::plain ? L"完整文件" : choiceName(next.kind)));
    startDownload();
    return true;
}

void TForm1::beginDownload(const std::string& installed) {
    const core::DownloadChoice plain{.kind = core::DownloadKind::plain,
                                     .servedName = current_.name,
                                     .size = static_cast<std::uint64_t>(current_.size),
                                     .digest = currentDigest_};
    choices_ = choicesFor(patches_, plain, installed, core::downloadTarget(appPath_, current_.name));
    choiceInUse_ = 0;
    startDownload();
}

void TForm1::startDownload() {
    TransferEvents events;
    events.onProgress = [this](std::int64_t total, std::int64_t readed) {
        runStep([&] { HTTPGetProgress(total, readed); });
    };
    events.onDoneFile = [this](const std::string& file, std::int64_t size) {
        runStep([&] { HTTPGetDoneFile(file, size); });
    };
    events.onError = [this](const std::string& reason) { runStep([&] { HTTPGetError(reason); }); };
    const core::DownloadChoice& choice = choices_[choiceInUse_];
    const core::ExpectedFile expected{static_cast<std::int64_t>(choice.size),
                                      choice.digest ? core::sha256Hex(*choice.digest) : ""};
    transfer_ = services_.startTransfer(core::updateFileUrl(mirrorInUse(), choice.servedName, today()),
                                       choiceTarget(appPath_, choice), expected, std::move(events));
}

bool TForm1::decodeChoice(const std::string& download) {
    const core::DownloadChoice& choice = choices_[choiceInUse_];
    const std::wstring name = winui::wideFromAnsi(current_.name);
    const std::optional<std::wstring> failure =
        decodeDownload(choice, download, core::installedPlace(appPath_, current_.folder, current_.name), current_.size,
                       core::downloadTarget(appPath_, current_.name));
    if (failure) {
        const std::wstring line = L"-->" + name + choiceName(choice.kind) + *failure + L".";
        if (!fetchNextChoice(line)) endRun(RunEnd::entryFailed(line));
        return false;
    }
    log(fetchedLine(name, choice, current_.size));
    return true;
}

void TForm1::HTTPGetDoneFile(const std::string& fileName, std::int64_t) {
    progressRedraw_.flush();
    arm(TimerUpdateEnd, 3000);
    DownLoadProgressBar.setPosition(0);
    const std::wstring name = winui::wideFromAnsi(current_.name);
    log(L"-->" + name + L"下载完成");
    // The download waits, flushed, where the install stage takes it from, and is checked
    // there, so the bytes installed are the bytes checked. Its record goes either way:
    // nothing is left to resume.
    DeleteFileA((fileName + ".log").c_str());
    std::string download = fileName;
    if (choices_[choiceInUse_].kind != core::DownloadKind::plain) {
        if (!decodeChoice(fileName)) return;
        download = core::downloadTarget(appPath_, current_.name);
    }
    const std::optional<std::string> staged = release_.stage(download);
    if (!staged) {
        endRun(RunEnd::entryFailed(L"-->" + name + L"无法替换,安装失败."));
        return;
    }
    if (!matchesListing(*staged)) {
        DeleteFileA(staged->c_str());
        const std::wstring failure = L"-->" + name + L"校验失败.";
        if (!fetchNextChoice(failure)) endRun(RunEnd::entryFailed(failure));
        return;
    }
    log(L"-->" + name + L"校验成功. ");
    // A file that passed against a listed SHA-256 has that one: it is not read again.
    release_.add(current_, currentDigest_);
    removeFirstEntry();
    Button_DownUpdateingClick();
}

void TForm1::installRelease() {
    // A window closed meanwhile has already started the main program again.
    if (closed()) return;
    log(L"正在安装更新文件...");
    if (std::optional<std::vector<std::wstring>> failure = release_.install([this] { Button_KillProcessClick(); })) {
        endRun({.lines = *failure, .trayFailure = true});
        return;
    }
    // A watched release ends the run with its verdict, not before.
    if (release_.watching()) stop(TimerUpdateEnd);
}

std::string TForm1::mainProgram() const { return appPath_ + Edit_ProcessName.text(); }

void TForm1::healthVerdict(core::HealthVerdict verdict, const core::HealthWatch& watch) {
    if (std::optional<std::vector<std::wstring>> takenBack = release_.settle(verdict, watch)) {
        endRun({.lines = *takenBack, .trayFailure = true});
        return;
    }
    if (!outcome_) TimerUpdateEndTimer();
}

void TForm1::HTTPGetProgress(std::int64_t totalSize, std::int64_t readed) {
    progress_ = {totalSize, readed};
    progressRedraw_.request();
}

void TForm1::showProgress() {
    DownLoadProgressBar.setMax(progress_.totalSize);
    DownLoadProgressBar.setPosition(progress_.readed);
    Edit_DownLoadSize_A.setText(winui::decimal(progress_.readed / 1024));
    Edit_DownLoadSize_B.setText(winui::decimal(progress_.totalSize / 1024));
}

void TForm1::HTTPGetError(const std::string& reason) {
    progressRedraw_.flush();
    const std::wstring failure = L"-->" + winui::wideFromAnsi(current_.name) +
                                 choiceName(choices_[choiceInUse_].kind) + L"下载失败: " + winui::wideFromUtf8(reason);
    if (!fetchNextChoice(failure)) endRun(RunEnd::entryFailed(failure));
}

void TForm1::removeFirstEntry() {
    loopRedraw_.changing();
    ListBoxUpdateDownLoad.remove(0);
}

void TForm1::Button_KillProcessClick() {
    release_.endReplacedPrograms();
}

bool TForm1::makeDownloadFolder() {
    // A planted link in its place would have the downloads written where it leads.
    const std::string folder = appPath_ + std::string(core::downloadFolderName);
    if (InstallLeftUnfinished(appPath_)) {
        endRun({.lines = {L"-->上次更新的安装尚未恢复完成,本次不进行更新."}, .trayFailure = true});
        return false;
    }
    // The release taken back would come in again and be watched again, in a loop.
    if (release_.interruptedAtStart()) {
        endRun({.lines = {L"-->上次更新在检查主程序运行时中断,已撤回,本次不进行更新."}, .trayFailure = true});
        return false;
    }
    const bool foundAsChecked = downloadFolderWritable_ && IsRealFolder(folder);
    if (!MakeDownloadFolder(folder)) {
        endRun(RunEnd::entryFailed(L"-->无法建立下载目录: " + winui::wideFromAnsi(folder)));
        return false;
    }
    // A folder made earlier by another account may be closed to this one.
    downloadFolderWritable_ = foundAsChecked || mayWriteIn(folder, L"下载目录");
    return downloadFolderWritable_;
}

bool TForm1::mayWriteIn(const std::string& folder, const wchar_t* what) {
    if (services_.mayWriteIn(folder)) return true;
    endRun({.lines = {L"-->" + std::wstring(what) + L"没有写入权限: " + winui::wideFromAnsi(folder), kNeedsRights},
            .trayFailure = true});
    return false;
}

void TForm1::TimerUpdateEndTimer() {
    if (ListBoxUpdateDownLoad.count() != 0 || release_.watching()) return;
    endRun({.lines = {L"程序更新成功..."},
            .closeAfterMs = RunEnd::kCloseAfterSuccessMs,
            .outcome = release_.installed() ? RunOutcome::updated : RunOutcome::upToDate});
    CoolTrayIcon1.hideBalloon();
}

void TForm1::FormClose() {
    // A release not yet confirmed never stays behind a closed window.
    if (release_.watching()) endRun({.lines = release_.takeBackAtClose(), .trayFailure = true});
    // After a health check the main program runs already: the checked one, or the old one again.
    if (UpdatedRunProcessName.text() == "true" && winui::fileExists(mainProgram()) && !release_.mainProgramStarted())
        services_.startProcess("\"" + mainProgram() + "\"", SW_SHOW);
    Button_DeleteUpdateFile.click();
    try {
        Button_UpdateME.click();
    } catch (const std::exception& error) {
        // A script that cannot be written must not keep the program from ending.
        log(errorLine(error));
    }
    RefreshTrayIcons();
    // A window closed before the run ended failed; every end of a run has set its outcome.
    if (!outcome_) outcome_.emplace(RunOutcome::failed, L"升级未完成时窗口被关闭");
    runLog_.closing(outcome_->first, outcome_->second);
}

int TForm1::exitCode() const { return ExitCodeOf(outcome_ ? outcome_->first : RunOutcome::failed); }

void TForm1::Button_DeleteUpdateFileClick() {
    // Only a folder that is there. A link in its place, or inside it, goes as a link: never
    // what it leads to.
    const std::string folder = appPath_ + std::string(core::downloadFolderName);
    // A journal still there names files the next start must put back, a record of backups
    // left those it deletes; a journal kept aside stays for a person to look at.
    for (const std::string_view journal : {core::installJournalName, core::invalidJournalName, core::leftBackupsName})
        if (winui::fileExists(folder + "\\" + std::string(journal))) return;
    if (IsFolderLink(folder)) {
        RemoveFolderLink(folder);
    } else if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
        services_.deleteFolder(folder);
    }
}

void TForm1::startScript(const core::HandOverScript& script) {
    services_.startScript(writeHandOverScript(appPath_, script));
}

std::optional<std::string> TForm1::nextUpdater() {
    const std::string path = appPath_ + "update.rar";
    if (!winui::fileExists(path)) return std::nullopt;
    std::string bytes = winui::readFileBytes(path);
    if (publicKeyConfigured() && !listedInRelease("update.rar", bytes)) return std::nullopt;
    return bytes;
}

bool TForm1::listedInRelease(const std::string& name, const std::string& bytes) {
    const std::optional<std::string> list = loadedList(kUpdateListName);
    if (!list) return false;
    const std::optional<core::UpdateEntry> entry =
        core::programFolderEntry(core::splitLines(*list), name, winui::systemLeadBytes(), winui::lowerAnsi);
    if (!entry) return false;
    const core::EntryChecksum checksum = core::entryChecksum(*entry, core::ChecksumDemand::required);
    return checksum.digest && entry->size == static_cast<std::int64_t>(bytes.size()) &&
           core::sha256(bytes) == *checksum.digest;
}

void TForm1::Button_UpdateMEClick() {
    // Whenever the next updater is there and not yet in place, so that a hand-over that
    // failed (the updater ended late, a file held, a power cut) is tried at every close
    // until it succeeds. Under a key only the release's own, checked here byte for byte
    // against its verified entry: a stale or planted "update.rar" never takes over.
    // Never the next updater of a release not in place and confirmed.
    if (!release_.mayHandOver()) return;
    const std::optional<std::string> next = nextUpdater();
    if (!next || GetFileSha256ByName(appPath_ + "update.exe") == core::sha256(*next)) return;
    // The copy the script moves is written from the bytes just checked, and on disk
    // before the script starts.
    writeNextUpdater(appPath_, *next);
    startScript(core::upUpdateScript());
}

void TForm1::Button_SoftCloseDelFileClick() { startScript(core::delTempFileScript()); }

void TForm1::Button_RrunmeClick() { startScript(core::runMeScript()); }

void TForm1::TimerCloseMeTimer() { N4Click(); }

void TForm1::ICO_ServerTimer() {
    CoolTrayIcon1.setIconIndex(ImageCase);
    arm(ICO_ServerDown, 500);
    stop(ICO_Server);
}

void TForm1::ICO_ServerDownTimer() {
    CoolTrayIcon1.setIconIndex(ImageCaseDownload);
    arm(ICO_Server, 500);
    stop(ICO_ServerDown);
}

void TForm1::CoolTrayIcon1Click() {
    ShowWindow(handle(), SW_HIDE);
    ShowWindow(handle(), SW_SHOW);
    app().setShowMainForm(true);
    show();
    repaint();
}

void TForm1::ButtonHideSYSICOClick() {
    ShowWindow(handle(), SW_HIDE);
    app().removeTaskbarButton();
}

void TForm1::N1Click() {
    ShowWindow(handle(), SW_SHOW);
    ShowWindow(handle(), SW_HIDE);
}

void TForm1::N2Click() {
    ShowWindow(handle(), SW_HIDE);
    ShowWindow(handle(), SW_SHOW);
    setStayOnTop(false);
    setStayOnTop(true);
}

void TForm1::N4Click() { close(); }

void TForm1::Label6Click() { N4Click(); }

// The vendor who ships the updater beside their program puts their name in the caption and
// their support page in the footer; both are shown as written (a name keeps its case, a
// page's path may need it). Without them the window names the updater's own maker.
void TForm1::showVendor(const std::string& productName, const std::string& supportUrl) {
    if (!productName.empty()) setCaption(captionFor(winui::wideFromAnsi(productName)));
    if (supportUrl.empty()) return;
    supportUrl_ = supportUrl;
    const std::string who = productName.empty() ? "" : productName + " ";
    Label14.setCaption(winui::wideFromAnsi(who + core::hostOf(supportUrl)) + kSupportTail);
    Label14.fitCaption(kFooterRight);
}

void TForm1::Label14Click() { services_.openWithExplorer(handle(), supportUrl_); }
