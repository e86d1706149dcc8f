/*
 * Stands in for the updater's network, process and folder services: calls are recorded in lists
 * and answered from values a test sets beforehand. A transfer stays open until the test ends it
 * with completeTransfer or failTransfer, which call the updater's events directly, within the
 * test's own call. Transfers and watched processes are records shared between the fake and the
 * handle given to the updater, so a test can still read or change them afterwards. Real processes
 * and scripts start only when startForReal is set.
 */
#include "fake_services.h"

#include "update/Unit_Function.h"
#include "winui/files.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

bool FakeServices::serverReachable(const std::string& url, std::string& failure) {
    // The count of earlier checks picks the answer, and the last one repeats: with two answers,
    // the third check gets the second again. Needs at least one answer, and must come before the
    // push below, or the first would be skipped.
    bool answer = reachable[std::min(checkedUrls.size(), reachable.size() - 1)];
    checkedUrls.push_back(url);
    if (!answer) failure = unreachableReason;
    return answer;
}

bool FakeServices::downloadToFile(const std::string& url, const std::string& file, std::string& failure) {
    downloads.push_back(url + " -> " + file);
    // Runs before the lookup, so what the hook changes in served already counts for this download.
    if (duringDownload) duringDownload(url);
    auto served_ = served.find(url.substr(0, url.find('?')));
    if (served_ == served.end()) {
        failure = downloadFailure;
        return false;
    }
    winui::writeFileBytes(file, served_->second);
    return true;
}

bool FakeServices::hostToIp(const std::string& host, std::string& address) {
    lookups.push_back(host);
    auto found = hosts.find(host);
    if (found == hosts.end()) return false;
    address = found->second;
    return true;
}

std::optional<std::string> FakeServices::ping(const std::string& address) {
    pinged.push_back(address);
    auto found = echoes.find(address);
    // An unlisted address and one listed with an empty optional both mean no reply.
    return found == echoes.end() ? std::nullopt : found->second;
}

std::optional<std::uint32_t> FakeServices::requestTime(const std::string& url) {
    timed.push_back(url);
    auto found = requestTimes.find(url);
    return found == requestTimes.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
}

void FakeServices::openWithExplorer(HWND, const std::string& parameter) { opened.push_back(parameter); }

namespace {

class FakeTransfer final : public FileTransfer {
public:
    explicit FakeTransfer(std::shared_ptr<FakeServices::Transfer> transfer) : transfer_(std::move(transfer)) {}
    // Set whenever the updater drops its handle, even after the transfer has ended.
    ~FakeTransfer() override { transfer_->abandoned = true; }

private:
    std::shared_ptr<FakeServices::Transfer> transfer_;
};

}  // namespace

std::unique_ptr<FileTransfer> FakeServices::startTransfer(const std::string& url, const std::string& file,
                                                          const core::ExpectedFile& expected, TransferEvents events) {
    auto transfer = std::make_shared<Transfer>(Transfer{url, file, expected, std::move(events)});
    transfers.push_back(transfer);
    return std::make_unique<FakeTransfer>(transfer);
}

// The transfer a test ends; a test that expects one where none was started fails instead
// of crashing.
std::shared_ptr<FakeServices::Transfer> FakeServices::latestTransfer() const {
    if (transfers.empty()) throw std::logic_error("the updater started no transfer");
    return transfers.back();
}

void FakeServices::completeTransfer(const std::string& bytes, std::int64_t announced) {
    // Holds the record of this transfer: an event may start another, which then becomes the
    // latest.
    std::shared_ptr<Transfer> transfer = latestTransfer();
    const auto total = announced < 0 ? static_cast<std::int64_t>(bytes.size()) : announced;
    // Written before any event, so the handlers find the bytes on disk.
    winui::writeFileBytes(transfer->file, bytes);
    // Progress comes in steps of 1025 bytes: 2500 bytes report 1025, 2050, 2500. Empty content
    // reports none.
    for (size_t done = 0; done < bytes.size(); done += 1025)
        transfer->events.onProgress(total, static_cast<std::int64_t>(std::min(bytes.size(), done + 1025)));
    transfer->events.onDoneFile(transfer->file, total);
}

void FakeServices::failTransfer(const std::string& reason) { latestTransfer()->events.onError(reason); }

void FakeServices::startProcess(const std::string& commandLine, WORD showState) {
    started.push_back(commandLine + " @ " + std::to_string(showState));
    if (startForReal) SystemServices().startProcess(commandLine, showState);
}

namespace {

class FakeWatch final : public WatchedProcess {
public:
    explicit FakeWatch(std::shared_ptr<FakeServices::Watched> watched) : watched_(std::move(watched)) {}
    // Read from the shared record at each call, so a test can let the process end later.
    std::optional<std::uint32_t> exitCode() override { return watched_->exitCode; }

private:
    std::shared_ptr<FakeServices::Watched> watched_;
};

}  // namespace

std::unique_ptr<WatchedProcess> FakeServices::startWatched(const std::string& commandLine, WORD) {
    // A refused start leaves no entry in watched.
    if (refuseWatched) return nullptr;
    watched.push_back(std::make_shared<Watched>(Watched{commandLine, watchedExitCode}));
    return std::make_unique<FakeWatch>(watched.back());
}

std::vector<FileHolder> FakeServices::fileHolders(const std::string& file) {
    askedForHolders.push_back(file);
    auto found = holders.find(file);
    return found == holders.end() ? std::vector<FileHolder>{} : found->second;
}

void FakeServices::startScript(const std::string& scriptPath) {
    scripts.push_back(scriptPath);
    if (startForReal) SystemServices().startScript(scriptPath);
}

void FakeServices::killTask(const std::string& installedFile) {
    killed.push_back(installedFile);
    // No process is ended here; the hook can play out what the kill would cause.
    if (duringKill) duringKill(installedFile);
}

void FakeServices::deleteFolder(const std::string& path) {
    deletedFolders.push_back(path);
    // Carried out whether or not startForReal is set.
    DeleteFolder(path);
}

}  // namespace testing_support
