/*
 * Carries out what the updater asks of Windows and the network, mostly by handing each request to
 * a helper and turning its result into a plain value. SystemServices keeps no state of its own, so
 * its calls need no set order. A download and a watched program outlive the call that starts them:
 * each comes back as an object owning the underlying request or process, and the caller holds it
 * for as long as it wants events or an exit code.
 */
#include "update/system_services.h"

#include "update/Unit_Function.h"
#include "update/folder_checks.h"
#include "update/Unit_KillProcess.h"
#include "update/Unit_ping.h"
#include "winui/http_get.h"
#include "winui/internet_request.h"
#include "winui/process_launcher.h"

#include <shellapi.h>

#include <cstdint>

bool SystemServices::networkOnline() { return IsNetworkOnline(); }

namespace {

const char* const kAgent = "UtilMind HTTPGet";
constexpr std::uint32_t kServerCheckTimeoutMs = 30000;
// A mirror slower than this to answer one request is no mirror to fetch from first.
constexpr std::uint32_t kMirrorTimingTimeoutMs = 5000;

}  // namespace

// A request through the system's proxy, where a bare connection attempt
// (InternetCheckConnection) would pass the proxy by and fail on a network whose only way
// out it is.
bool SystemServices::serverReachable(const std::string& url, std::string& failure) {
    return winui::serverAnswers(url, kAgent, kServerCheckTimeoutMs, failure);
}

bool SystemServices::downloadToFile(const std::string& url, const std::string& file, std::string& failure) {
    // `failure` is overwritten on success too, so no text from an earlier try stays in it.
    ListDownload result = DownloadToFile(url, file);
    failure = result.failure;
    return result;
}

bool SystemServices::hostToIp(const std::string& host, std::string& address) { return HostToIP(host, address); }

std::optional<std::string> SystemServices::ping(const std::string& address) {
    Tping echo;
    return echo.Ping(address);
}

std::optional<std::uint32_t> SystemServices::requestTime(const std::string& url) {
    const ULONGLONG start = GetTickCount64();
    std::string failure;  // a slow or silent mirror is only ranked last
    if (!winui::serverAnswers(url, kAgent, kMirrorTimingTimeoutMs, failure)) return std::nullopt;
    // The tick counter moves in steps of roughly 10 to 16 ms, so a near mirror can measure 0,
    // which is still an answer, unlike nothing. From tick 1000 to 1047 gives 47.
    return static_cast<std::uint32_t>(GetTickCount64() - start);
}

void SystemServices::openWithExplorer(HWND owner, const std::string& parameter) {
    ShellExecuteA(owner, "open", "EXPLORER.EXE", parameter.c_str(), nullptr, SW_SHOWNORMAL);
}

namespace {

// Owns its request as a member, so releasing the FileTransfer destroys the request with it.
class HttpFileTransfer final : public FileTransfer {
public:
    HttpFileTransfer(const std::string& url, const std::string& file, const core::ExpectedFile& expected,
                     TransferEvents events) {
        get_.settings.url = url;
        get_.settings.fileName = file;
        get_.settings.expected = expected;
        get_.settings.useCache = false;
        get_.onProgress = std::move(events.onProgress);
        get_.onDoneFile = std::move(events.onDoneFile);
        get_.onError = std::move(events.onError);
        // Comes last because it starts the transfer: the settings and handlers must be in place by
        // then.
        get_.getFile();
    }

private:
    winui::HttpGet get_;
};

}  // namespace

std::unique_ptr<FileTransfer> SystemServices::startTransfer(const std::string& url, const std::string& file,
                                                            const core::ExpectedFile& expected,
                                                            TransferEvents events) {
    return std::make_unique<HttpFileTransfer>(url, file, expected, std::move(events));
}

void SystemServices::killTask(const std::string& installedFile) {
    // Must precede the kill: the privilege, where the account holds it, opens processes of other
    // accounts too.
    EnableDebugPrivilege();
    KillTaskAt(installedFile);
}

void SystemServices::startProcess(const std::string& commandLine, WORD showState) {
    winui::startProcess({.commandLine = commandLine, .showState = showState});
}

namespace {

class StartedWatch final : public WatchedProcess {
public:
    explicit StartedWatch(winui::StartedProcess process) : process_(std::move(process)) {}
    std::optional<std::uint32_t> exitCode() override {
        DWORD code = 0;
        // A wait of 0 ms only asks whether the process has ended. It goes first because
        // GetExitCodeProcess reports 259 (STILL_ACTIVE) for a running process, which a program
        // could also return as its real code.
        if (!process_.waitForExit(0) || !GetExitCodeProcess(process_.handle(), &code)) return std::nullopt;
        return code;
    }

private:
    winui::StartedProcess process_;
};

}  // namespace

std::unique_ptr<WatchedProcess> SystemServices::startWatched(const std::string& commandLine, WORD showState) {
    winui::StartedProcess process = winui::startProcess({.commandLine = commandLine, .showState = showState});
    // Checked before wrapping, so that a StartedWatch has a started process behind it.
    if (!process) return nullptr;
    return std::make_unique<StartedWatch>(std::move(process));
}

std::vector<FileHolder> SystemServices::fileHolders(const std::string& file) { return FileHolders(file); }

// Without SW_HIDE the command interpreter's console window would show.
void SystemServices::startScript(const std::string& scriptPath) { winui::startScript(scriptPath, SW_HIDE); }

bool SystemServices::mayWriteIn(const std::string& folder) { return !FolderWriteRefused(folder); }

void SystemServices::deleteFolder(const std::string& path) { DeleteFolder(path); }
