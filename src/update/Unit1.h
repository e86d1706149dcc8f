#pragma once
#include "core/ed25519.h"
#include "core/hand_over_scripts.h"
#include "core/mirror_ranking.h"
#include "core/patch_list.h"
#include "core/sha256.h"
#include "core/update_entry.h"
#include "core/updater_settings.h"
#include "update/release_stage.h"
#include "update/run_log.h"
#include "update/system_services.h"
#include "winui/button.h"
#include "winui/edit.h"
#include "winui/form.h"
#include "winui/group_box.h"
#include "winui/label.h"
#include "winui/list_box.h"
#include "winui/page_control.h"
#include "winui/popup_menu.h"
#include "winui/progress_bar.h"
#include "winui/redraw_batch.h"
#include "winui/status_bar.h"
#include "winui/throttle.h"
#include "winui/timer.h"
#include "winui/tray_icon.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How a run ends: the lines it leaves in the log, whether the tray shows the failure
// image, how long the window stays before it closes, and what the log file's last line of
// the run says (a failure gives the first of its lines as the reason).
struct RunEnd {
    static constexpr std::uint32_t kCloseAfterMs = 3000;
    static constexpr std::uint32_t kCloseAfterSuccessMs = 1500;

    std::vector<std::wstring> lines;
    bool trayFailure = false;
    std::uint32_t closeAfterMs = kCloseAfterMs;
    RunOutcome outcome = RunOutcome::failed;

    // An entry of the update list that could not be brought in: its line, then the update
    // site's busy notice; the blink goes on.
    static RunEnd entryFailed(std::wstring line);
};

// The updater's one window. A run is a chain of its handlers: each step invokes the next
// command's click handler directly or arms a timer whose tick starts it. The working lists
// and the configuration live in the controls of the developer page, which sits outside the
// client area and is never seen.
class TForm1 : public winui::Form {
public:
    // `appPath` is the program folder with its trailing "\". `recoveryLog` holds what the
    // recovery at start found and did, shown first in the log; `watchInterrupted`, whether
    // it took back a release whose watch was cut short.
    TForm1(std::string appPath, UpdaterServices& services, std::vector<std::wstring> recoveryLog = {},
           bool watchInterrupted = false);
    ~TForm1() override;

    void FormCreate();
    void FormDestroy();
    void ButtonReadIniClick();
    void Timer_ChuShiHuaTimer();
    void Button_JianCeWangLuoClick();
    void Button_DownLoadServerTxtClick();
    void Button_LoadVerClick();
    void ButtonUpdateWebPingClick();
    void TimerCheckPingEndTimer();
    void Button_DownUpdateingClick();
    void HTTPGetDoneFile(const std::string& fileName, std::int64_t fileSize);
    void HTTPGetProgress(std::int64_t totalSize, std::int64_t readed);
    void HTTPGetError(const std::string& reason);
    void Button_KillProcessClick();
    void TimerUpdateEndTimer();
    void FormClose();
    // The process's exit code for how the run ended (run_log.h); a run cut short failed.
    int exitCode() const;
    void Button_DeleteUpdateFileClick();
    void Button_UpdateMEClick();
    void Button_SoftCloseDelFileClick();
    void Button_RrunmeClick();
    void TimerCloseMeTimer();
    void ICO_ServerTimer();
    void ICO_ServerDownTimer();
    void CoolTrayIcon1Click();
    void ButtonHideSYSICOClick();
    void N1Click();
    void N2Click();
    void N4Click();
    void Label6Click();
    void Label14Click();

    // The three ways a step reports: a log line (shown and kept in the log file), the status
    // text, the tray's failure image.
    void log(const std::wstring& line);
    void statusText(const std::wstring& text);
    void ShowTrayFailure();

    const std::string& AppPath() const { return appPath_; }
    std::string FastestServerUrl() const { return mirrorRanking_.empty() ? "" : mirrorRanking_.front(); }
    // The entry in work: set by each turn of the loop, read by the events of its transfer.
    const core::UpdateEntry& CurrentEntry() const { return current_; }

private:
    std::string appPath_;
    UpdaterServices& services_;
    // What the speed tests of this process measured, for the choice.
    std::vector<core::MirrorTime> mirrorTimes_;
    // The mirrors by the speed test, fastest first: each file starts on the first and goes
    // on to the next each time one fails it.
    std::vector<std::string> mirrorRanking_;
    // The place in the ranking of the mirror the entry in work is fetched from.
    std::size_t mirrorInUse_ = 0;
    core::UpdateEntry current_;
    // The SHA-256 the entry in work must have, when its line carries one.
    std::optional<core::Sha256Digest> currentDigest_;
    // The lists fetched in this run (with a public key configured, their signature
    // verified), by name, as their bytes were read and checked.
    std::map<std::string, std::string> fetchedLists_;
    // With a key, the verified patch list of this run: the smaller ways to fetch a file.
    std::vector<core::PatchListRow> patches_;
    // The ways to bring in the entry in work, smallest first, and the one being fetched
    // from the mirror in use: each failure goes on to the next, then to the next mirror.
    std::vector<core::DownloadChoice> choices_;
    std::size_t choiceInUse_ = 0;
    // "RootKey" of the configuration, taken as written: the root that names the release keys.
    std::string rootKey_;
    // The page the footer opens: the maker's, or the vendor's "SupportUrl".
    std::string supportUrl_;
    // Already in the log file (written before the window existed): shown, not written again.
    std::vector<std::wstring> recoveryLog_;
    RunLog runLog_;
    // How the run ended and why, once it has: the close writes the log file's last line of
    // the run from it.
    std::optional<std::pair<RunOutcome, std::wstring>> outcome_;
    // The release of this run: its files that have arrived and passed their check, their
    // install, the watch of the main program after it, and the records it leaves.
    ReleaseStage release_;
    // The transfer's latest progress event. A transfer raises one for every 1025 bytes and
    // waits for it; redrawing the bar and the size fields each time made the window thread
    // the download's bottleneck, so they are redrawn at most every kProgressRedrawMs, and
    // with the last values when the file ends.
    struct TransferProgress {
        std::int64_t totalSize = 0;
        std::int64_t readed = 0;
    } progress_;
    static constexpr std::uint32_t kProgressRedrawMs = 50;
    winui::Throttle progressRedraw_{kProgressRedrawMs, [this] { showProgress(); }};

public:
    winui::PageControl PageControl1;
    winui::Panel& TabSheet1;
    winui::GroupBox GroupBox1;
    winui::Edit MemoUpdateLog;
    winui::Label Label6;
    winui::Edit Edit_DownLoadSize_B;
    winui::Edit Edit_DownLoadSize_A;
    winui::ProgressBar DownLoadProgressBar;
    winui::Label Label14;
    winui::StatusBar StatusBar;

    winui::PageControl PageControl2;
    winui::Panel& TabSheet3;
    winui::Panel& TabSheet4;
    winui::Panel& TabSheet6;
    winui::GroupBox GroupBox2;
    winui::Button ButtonReadIni;
    winui::LabeledEdit ServerUrl;
    winui::LabeledEdit Edit_ProcessName;
    winui::LabeledEdit UpdatedRunProcessName;
    winui::LabeledEdit Edit_UpdateVisible;
    winui::LabeledEdit EditGoUrl;
    winui::LabeledEdit Edit_UpdateFileList;
    winui::LabeledEdit Edit_ServerUrlFileName;
    winui::LabeledEdit Edit_ZipFileName;
    winui::LabeledEdit Edit_PublicKey;
    winui::Button Button_JianCeWangLuo;
    winui::Label Label4;
    winui::ListBox ListBoxServerTxt;
    winui::Button Button_DownLoadServerTxt;
    winui::Button Button_LoadVer;
    winui::Label Label3;
    winui::ListBox ListBox_UpdateServerUrl;
    winui::ListBox ListBox_ServerUrl;
    winui::ListBox ListBox_PingValue;
    winui::Button ButtonUpdateWebPing;
    winui::Label Label5;
    winui::ListBox ListBoxUpdateDownLoad;
    winui::ListBox ListBoxSplit;
    winui::Button Button_DownUpdateing;
    winui::Button Button_KillProcess;
    winui::Button Button_DeleteUpdateFile;
    winui::Button Button_SoftCloseDelFile;
    winui::Button Button_UpdateME;
    winui::Button Button_Rrunme;
    winui::Button ButtonHideSYSICO;

    winui::Timer ICO_Server;
    winui::Timer ICO_ServerDown;
    winui::Timer Timer_ChuShiHua;
    winui::Timer TimerCheckPingEnd;
    winui::Timer TimerUpdateEnd;
    winui::Timer TimerCloseMe;
    winui::PopupMenu PopupMenu1;
    winui::TrayIcon CoolTrayIcon1;

    // Positions of the tray menu's items.
    enum TrayItem { N1, N2, N4 };
    // The tray's image list: work in progress (two halves of the blink) and failure.
    enum TrayImage { ImageCase, ImageCaseDownload, ImageCaseFailure };

private:
    // The one way a run ends: its log lines, the tray's failure image when asked, the run's
    // own timers stopped so that no step starts again, and the close armed.
    void endRun(const RunEnd& end);
    // Runs one step of the run as an event starts it; an error escaping the step ends the
    // run as a failure instead of reaching the default error box.
    void runStep(const std::function<void()>& step);
    void wireEvents();
    void showRecoveryLog();
    // After a watch cut short by a kill or log-off: its release refused, said in the log.
    void refuseInterruptedRelease();
    void showProgress();
    void fillTrayMenu();
    void loadTrayImages();
    enum class Turn { done, next };
    bool publicKeyConfigured() const;
    // The settings the form holds now, which a setting the file leaves out keeps.
    core::UpdaterSettings heldSettings() const;
    void showVendor(const std::string& productName, const std::string& supportUrl);
    // The lists, fetched into the download folder by ReleaseLists (with a public key also
    // the release manifest, and everything checked) and replaced together; false, with the
    // run ended, when anything failed or was refused.
    bool downloadLists();
    // Makes the download folder afresh where it is missing or a link; false, with the run
    // ended, when no real folder can be had.
    bool makeDownloadFolder();
    // Whether this run has found the download folder, as it stands, open to this account's
    // writes: asking makes and deletes a file, so it is asked once, and again for a folder
    // made afresh.
    bool downloadFolderWritable_ = false;
    std::optional<std::string> loadedList(const std::string& name);
    Turn takeUpFirstEntry();
    bool matchesListing(const std::string& file) const;
    // When no mirror's echo came back (ICMP blocked): one timed HTTP request to each
    // instead, a mirror that does not answer that either getting no time.
    void timeMirrorsByRequest(std::span<core::MirrorTime> mirrors);
    std::string mirrorInUse() const;
    // Starts fetching the entry in work by the smallest of its ways, on the first mirror.
    void beginDownload(const std::string& installed);
    void startDownload();
    // The entry in work failed by the way in use: the line and the next way go to the log
    // and its download starts; after the last way, the next mirror's first.
    bool fetchNextChoice(const std::wstring& failure);
    // Turns a finished patch or compressed download into the file's download; false, with
    // the failure handled, when it cannot be.
    bool decodeChoice(const std::string& download);
    // The entry in work failed on the mirror in use: false when that was the last of the
    // ranking; otherwise the line and the next mirror go to the log and the download starts
    // afresh there.
    bool fetchFromNextMirror(const std::wstring& failure);
    // The install stage, once every file of the release has arrived.
    void installRelease();
    // With a key: the files the installed release had and this one dropped, still as they
    // were installed, go to the install stage to be removed.
    void addDroppedFiles();
    // The verified update list's files with their SHA-256.
    std::vector<core::InstalledFile> listedFiles();
    // The watch's verdict: the release stands and the run ends as a success, or it was
    // taken back and the run ends as a failure.
    void healthVerdict(core::HealthVerdict verdict, const core::HealthWatch& watch);
    std::string mainProgram() const;
    void removeFirstEntry();
    void startScript(const core::HandOverScript& script);
    // The bytes of "update.rar", the next updater, when it may replace this one: under a
    // key only when they are those its entry in this run's verified update list pins.
    std::optional<std::string> nextUpdater();
    // Whether the verified update list installs `name` into the program folder itself
    // with exactly these bytes (its size and SHA-256).
    bool listedInRelease(const std::string& name, const std::string& bytes);
    // Whether this account may write in the folder; when it may not, the run ends saying
    // so, and where to look (`what` names the folder in the log).
    bool mayWriteIn(const std::string& folder, const wchar_t* what);
    // Logs how a boolean setting whose lower-cased value is neither "true" nor "false" is taken.
    void logUnclearSwitch(const wchar_t* setting, const std::string& value, const wchar_t* effect);
    // Ends a run that could not load the list `listName`; `setting` names it in the configuration.
    void endWithoutList(const std::wstring& status, const wchar_t* setting, const std::string& configured,
                        const char* listName);

    // The list of files loses an item for each file of the run: drawing each removal took
    // a file longer than its transfer from a server nearby.
    static constexpr std::uint32_t kLoopRedrawMs = 100;
    winui::RedrawBatch loopRedraw_{kLoopRedrawMs, {ListBoxUpdateDownLoad.handle()}};

    // The latest transfer, released with the window (before its controls), or when the
    // next one starts: it has ended then, and a run of thousands of files holds one at a time.
    std::unique_ptr<FileTransfer> transfer_;
};

// Arming a timer enables it and then sets its interval; stopping disables it and then
// clears the interval. Either leaves a countdown that already matches untouched.
void arm(winui::Timer& timer, std::uint32_t ms);
void stop(winui::Timer& timer);
