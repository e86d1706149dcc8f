#include "update/release_stage.h"

#include "core/install_journal.h"
#include "core/update_urls.h"
#include "core/updater_files.h"
#include "update/error_line.h"
#include "update/folder_checks.h"
#include "update/installed_files_record.h"
#include "update/records.h"
#include "update/trusted_keys.h"
#include "winui/files.h"
#include "winui/text.h"

#include <windows.h>

namespace {

const wchar_t* const kJournalUnwritable = L"-->无法写入安装记录,安装失败.";

std::string downloadFolder(const std::string& appPath) {
    return appPath + std::string(core::downloadFolderName) + "\\";
}

std::string journalPath(const std::string& appPath) {
    return downloadFolder(appPath) + std::string(core::installJournalName);
}

void append(std::vector<std::wstring>& lines, std::vector<std::wstring> more) {
    for (std::wstring& line : more) lines.push_back(std::move(line));
}

// The release the folder's records name: the one whose manifest verified last, which is the
// one an interrupted install was putting in place, under the keys version recorded with it
// (0 where no keys record is kept, as without a root).
std::optional<core::ReleasePlace> recordedRelease(const std::string& appPath) {
    const RecordRead<core::ReleaseNumber> release = readRecord<core::ReleaseNumber>(
        appPath + std::string(core::installedReleaseFileName),
        [](const std::string& text) { return core::parseReleaseRecord(text); });
    if (!release.value) return std::nullopt;
    const RecordRead<core::KeysRecord> keys = readTrustedKeys(appPath);
    return core::ReleasePlace{.keysVersion = keys.value ? keys.value->installed : 0, .release = *release.value};
}

}  // namespace

bool InstallWatchInterrupted(const std::string& appPath) {
    const std::string path = journalPath(appPath);
    // Never read through a link: the recovery will not either.
    if (IsFolderLink(appPath + std::string(core::downloadFolderName)) || IsFolderLink(path) ||
        !winui::fileExists(path))
        return false;
    try {
        const std::optional<core::InstallJournal> journal =
            core::parseJournal(winui::readFileBytes(path), winui::systemLeadBytes());
        return journal && journal->watching && !journal->done;
    } catch (const std::exception&) {
        return false;
    }
}

ReleaseStage::ReleaseStage(std::string appPath, UpdaterServices& services, Log log, HealthCheck::OnVerdict onVerdict,
                           bool watchInterrupted)
    : appPath_(std::move(appPath)),
      services_(services),
      log_(std::move(log)),
      watchInterrupted_(watchInterrupted),
      install_(appPath_),
      watch_(services_, std::move(onVerdict)) {}

std::string ReleaseStage::scratchFolder() const { return downloadFolder(appPath_); }

std::vector<std::wstring> ReleaseStage::refuseInterruptedRelease() {
    std::vector<std::wstring> lines;
    if (!watchInterrupted_) return lines;
    if (const std::optional<core::ReleasePlace> release = recordedRelease(appPath_)) recordRefused(*release, lines);
    return lines;
}

void ReleaseStage::addDroppedFiles(const std::vector<core::InstalledFile>& listed) {
    if (droppedFilesAdded_) return;
    droppedFilesAdded_ = true;
    listed_ = listed;
    // A list that names nothing is no release to drop files by.
    if (!settings_.keyed || listed.empty()) return;
    for (const core::InstalledFile& file : FilesToRemove(appPath_, ReadInstalledFiles(appPath_), listed)) {
        log_(winui::wideFromAnsi(file.name) + L"已不在本次发布中,将被删除...");
        install_.remove(file);
    }
}

void ReleaseStage::endReplacedPrograms() {
    for (const std::string& place : install_.replacedPlaces()) services_.killTask(place);
}

std::vector<std::wstring> ReleaseStage::failed(std::vector<std::wstring> lines) {
    state_ = State::failed;
    install_ = ReleaseInstall(appPath_);
    return lines;
}

std::optional<std::vector<std::wstring>> ReleaseStage::install(const std::function<void()>& endPrograms) {
    state_ = State::installing;
    if (std::optional<std::vector<std::wstring>> failure = install_.writeJournal()) return failed(std::move(*failure));
    try {
        endPrograms();
        const auto holders = [this](const std::string& path) { return services_.fileHolders(path); };
        if (std::optional<std::vector<std::wstring>> failure = install_.moveInPlace(holders))
            return failed(std::move(*failure));
    } catch (const std::exception&) {
        for (const std::wstring& line : install_.rollBack()) log_(line);
        state_ = State::failed;
        throw;
    }
    if (settings_.healthCheckSeconds == 0) return finish();
    if (!install_.markWatching()) {
        std::vector<std::wstring> lines{kJournalUnwritable};
        append(lines, install_.rollBack());
        return failed(std::move(lines));
    }
    log_(L"更新文件已就位,正在检查主程序能否正常运行(" + std::to_wstring(settings_.healthCheckSeconds) + L"秒)...");
    state_ = State::watching;
    mainProgramStarted_ = true;
    watch_.start(settings_.healthCheckSeconds, "\"" + settings_.mainProgram + "\"");
    return std::nullopt;
}

std::optional<std::vector<std::wstring>> ReleaseStage::finish() {
    if (!install_.markDone()) {
        // A release that passed its watch stands: its program runs, and the journal left at
        // "watch" would have the next start end it and take it back. Without its journal
        // the release stands as well.
        if (state_ != State::watching || !DeleteFileA(journalPath(appPath_).c_str())) {
            // Without the mark on disk an interruption now would be taken back by the next
            // start; the backups still allow that, so it is done at once instead.
            std::vector<std::wstring> lines{kJournalUnwritable};
            append(lines, install_.rollBack());
            return failed(std::move(lines));
        }
    }
    // A backup that cannot be deleted yet is recorded for a later start: its line is all it costs.
    std::vector<std::wstring> lines = install_.removeBackups();
    state_ = State::stands;
    // The release stands, so its files are the ones a later release may drop.
    if (settings_.keyed) recordInstalledFiles(lines);
    lines.push_back(L"更新文件安装完成.");
    for (const std::wstring& line : lines) log_(line);
    startPackage();
    install_ = ReleaseInstall(appPath_);
    return std::nullopt;
}

void ReleaseStage::recordInstalledFiles(std::vector<std::wstring>& lines) {
    try {
        WriteInstalledFiles(appPath_, core::nextInstalledFiles(ReadInstalledFiles(appPath_), listed_, install_.installedFiles()),
                            scratchFolder());
    } catch (const std::exception& error) {
        lines.push_back(errorLine(error));
    }
}

void ReleaseStage::recordRefused(core::ReleasePlace release, std::vector<std::wstring>& lines) {
    try {
        RecordRefusedRelease(appPath_, release, scratchFolder());
        lines.push_back(L"发布版本" + std::to_wstring(release.release) + L"已记录为本机拒绝安装的版本.");
    } catch (const std::exception& error) {
        lines.push_back(errorLine(error));
    }
}

void ReleaseStage::startPackage() {
    // Started from where it was installed: its entry's folder.
    for (const std::string& place : install_.placesNamed(settings_.packageName))
        services_.startProcess("\"" + place + "\" -y", SW_SHOW);
}

std::optional<std::vector<std::wstring>> ReleaseStage::settle(core::HealthVerdict verdict,
                                                              const core::HealthWatch& watch) {
    if (verdict == core::HealthVerdict::takenBack) return takeBack(takenBackLine(watch), true);
    log_(L"主程序运行正常,本次更新已确认.");
    return finish();
}

std::vector<std::wstring> ReleaseStage::takeBackAtClose() {
    if (!watching()) return {};
    watch_.stop();
    return takeBack(L"-->主程序运行检查未完成时升级程序被关闭,正在撤回本次更新...", false);
}

std::vector<std::wstring> ReleaseStage::takeBack(std::wstring first, bool refuse) {
    std::vector<std::wstring> lines{std::move(first)};
    // Only the release's own programs: one started from elsewhere lives on.
    for (const std::string& place : install_.installedPlaces()) services_.killTask(place);
    append(lines, install_.rollBack());
    if (winui::fileExists(settings_.mainProgram)) services_.startProcess("\"" + settings_.mainProgram + "\"", SW_SHOW);
    if (refuse && release_) recordRefused(*release_, lines);
    return failed(std::move(lines));
}
