#pragma once
#include "core/http_transfer.h"
#include "update/file_holders.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A program the updater started and watches. Letting it go never ends the process.
class WatchedProcess {
public:
    virtual ~WatchedProcess() = default;
    // The exit code once the process has ended; nothing while it runs.
    virtual std::optional<std::uint32_t> exitCode() = 0;
};

// One file being fetched in the background. Releasing it abandons the transfer: no event
// comes after that.
class FileTransfer {
public:
    virtual ~FileTransfer() = default;
};

// The events of one transfer; they run on the window thread.
struct TransferEvents {
    std::function<void(std::int64_t totalSize, std::int64_t readed)> onProgress;
    std::function<void(const std::string& fileName, std::int64_t fileSize)> onDoneFile;
    // The transfer ended without a whole file; the reason is short UTF-8 text.
    std::function<void(const std::string& reason)> onError;
};

// What the updater asks of the system and the network, in one place, so that tests can
// stand in for the machine, its network and its servers. The program uses SystemServices.
class UpdaterServices {
public:
    virtual ~UpdaterServices() = default;

    virtual bool networkOnline() = 0;
    // Whether a connection to the server of the URL can be made now; if not, `failure` says why.
    virtual bool serverReachable(const std::string& url, std::string& failure) = 0;
    // Fetches a list or signature, fresh from the server; on failure `failure` says why.
    virtual bool downloadToFile(const std::string& url, const std::string& file, std::string& failure) = 0;
    virtual bool hostToIp(const std::string& host, std::string& address) = 0;
    // One echo with a fresh Tping: the time text, "500", or nothing.
    virtual std::optional<std::string> ping(const std::string& address) = 0;
    // The milliseconds one small HTTP request to the URL took until the server answered,
    // through the system's proxy, for a network where no echo comes back; nothing when no
    // answer came.
    virtual std::optional<std::uint32_t> requestTime(const std::string& url) = 0;
    // Opens the parameter with "EXPLORER.EXE", as the shell's "open" verb.
    virtual void openWithExplorer(HWND owner, const std::string& parameter) = 0;
    // Starts fetching the URL into the file and returns at once. The transfer is held to
    // the expected file (the size and digest its list names): an answer of another size
    // ends it, and a partial download is continued only when it was begun for that file.
    virtual std::unique_ptr<FileTransfer> startTransfer(const std::string& url, const std::string& file,
                                                        const core::ExpectedFile& expected, TransferEvents events) = 0;
    // Ends every process that runs from this file (never the updater itself), and returns
    // once they are gone, or after a bounded wait for each.
    virtual void killTask(const std::string& installedFile) = 0;
    // Starts a program by its command line (the program's full path in quotation marks,
    // then its arguments) without waiting for it.
    virtual void startProcess(const std::string& commandLine, WORD showState) = 0;
    // Starts a program as startProcess does and keeps hold of it, for the health check;
    // null when the system refused to start it.
    virtual std::unique_ptr<WatchedProcess> startWatched(const std::string& commandLine, WORD showState) = 0;
    // The processes that hold the file open (the system's Restart Manager); none where it
    // cannot tell.
    virtual std::vector<FileHolder> fileHolders(const std::string& file) = 0;
    // Starts the batch script by its full path, hidden, through the system's command
    // interpreter, without waiting for it.
    virtual void startScript(const std::string& scriptPath) = 0;
    // False when the system refuses this account a new file in the folder (an updater run
    // without the rights to its folder, such as one under "Program Files" without
    // elevation); true otherwise, other failures being left to the writes themselves.
    virtual bool mayWriteIn(const std::string& folder) = 0;
    // Deletes the folder and all it holds through the shell, which may show its own error box.
    virtual void deleteFolder(const std::string& path) = 0;
};

class SystemServices final : public UpdaterServices {
public:
    bool networkOnline() override;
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
    bool mayWriteIn(const std::string& folder) override;
    void deleteFolder(const std::string& path) override;
};
