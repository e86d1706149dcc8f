#pragma once
#include "update/system_services.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The machine, its network and the servers as a test wants them, with a record of every
// request the updater made.
class FakeServices final : public UpdaterServices {
public:
    bool online = true;
    // Answers of the connection checks, in order; the last one repeats.
    std::vector<bool> reachable{true};
    std::string unreachableReason = "无法连接到服务器";  // what a failed check gives as its reason
    // URL without its date query -> file content; a URL not listed fails to download.
    std::map<std::string, std::string> served;
    std::string downloadFailure;  // the reason a download of what is not served gives
    std::map<std::string, std::string> hosts;                       // host text -> address
    std::map<std::string, std::optional<std::string>> echoes;        // address -> echo result
    std::map<std::string, std::uint32_t> requestTimes;              // mirror URL -> ms; absent: no answer
    // Runs inside a download, as a slow transfer would let the test act meanwhile.
    std::function<void(const std::string& url)> duringDownload;
    // Runs inside a termination, as the system's refusal would surface there.
    std::function<void(const std::string& installedFile)> duringKill;

    // Transfers the updater started, in order; the test ends each as the server would.
    struct Transfer {
        std::string url;
        std::string file;
        core::ExpectedFile expected;
        TransferEvents events;
        bool abandoned = false;
    };
    std::vector<std::shared_ptr<Transfer>> transfers;
    // Ends the latest transfer: writes the bytes as the download, reports the progress of
    // each piece and then the whole file.
    void completeTransfer(const std::string& bytes, std::int64_t announced = -1);
    void failTransfer(const std::string& reason);
    std::shared_ptr<Transfer> latestTransfer() const;

    std::vector<std::string> killed;  // the installed files whose processes were ended
    std::vector<std::string> started;  // "command line @ show state"
    std::vector<std::string> scripts;  // the paths of the scripts started
    // The programs started to be watched, in order; a test ends one by setting its exit code.
    struct Watched {
        std::string commandLine;
        std::optional<std::uint32_t> exitCode;  // nothing while it runs
    };
    std::vector<std::shared_ptr<Watched>> watched;
    // The exit code a watched program starts with (one that ends at once), and whether the
    // system refuses to start it.
    std::optional<std::uint32_t> watchedExitCode;
    bool refuseWatched = false;
    // What the Restart Manager answers for a file, and the files it was asked about.
    std::map<std::string, std::vector<FileHolder>> holders;
    std::vector<std::string> askedForHolders;
    // Also starts them, through the program's own launcher, for a test that watches what
    // the started script does.
    bool startForReal = false;

    // The folders (as the updater names them) where the system refuses this account a file,
    // and the folders it was asked about, in order.
    std::set<std::string> unwritable;
    std::vector<std::string> writeChecks;

    std::vector<std::string> checkedUrls;
    std::vector<std::string> downloads;  // "URL -> file"
    std::vector<std::string> lookups;
    std::vector<std::string> pinged;
    std::vector<std::string> timed;  // the URLs whose request was timed
    std::vector<std::string> opened;
    std::vector<std::string> deletedFolders;

    bool networkOnline() override { return online; }
    bool serverReachable(const std::string& url, std::string& failure) override;
    bool downloadToFile(const std::string& url, const std::string& file, std::string& failure) override;
    bool hostToIp(const std::string& host, std::string& address) override;
    std::optional<std::string> ping(const std::string& address) override;
    std::optional<std::uint32_t> requestTime(const std::string& url) override;
    void openWithExplorer(HWND owner, const std::string& parameter) override;
    std::unique_ptr<FileTransfer> startTransfer(const std::string& url, const std::string& file,
                                                const core::ExpectedFile& expected, TransferEvents events) override;
    void killTask(const std::string& installedFile) override;
    void startProcess(const std::string& commandLine, WORD showState) override;
    std::unique_ptr<WatchedProcess> startWatched(const std::string& commandLine, WORD showState) override;
    std::vector<FileHolder> fileHolders(const std::string& file) override;
    void startScript(const std::string& scriptPath) override;
    bool mayWriteIn(const std::string& folder) override {
        writeChecks.push_back(folder);
        return unwritable.count(folder) == 0;
    }
    // Deletes as the system does, and records the path.
    void deleteFolder(const std::string& path) override;
};

}  // namespace testing_support
