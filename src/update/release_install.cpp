#include "update/release_install.h"

#include "core/update_urls.h"
#include "update/download_folder.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <set>

namespace {

std::string downloadFolder(const std::string& appPath) {
    return appPath + std::string(core::downloadFolderName) + "\\";
}

std::string journalPath(const std::string& appPath) {
    return downloadFolder(appPath) + std::string(core::installJournalName);
}

std::string stagedPath(const std::string& appPath, std::size_t index) {
    return downloadFolder(appPath) + core::journalStagedName(index);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool readOnly(const std::string& file) {
    const DWORD attributes = GetFileAttributesA(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool flushToDisk(const std::string& file) {
    winui::KernelHandle handle(
        CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle && FlushFileBuffers(handle.get());
}

// Refusals that a file in use gives: held open without delete sharing, or the image of a
// running (or still ending) program.
bool inUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// One move, written through to disk, tried again while the file is in use.
bool moveWithRetry(const std::string& from, const std::string& to, DWORD flags) {
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (MoveFileExA(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
        if (!inUse(GetLastError()) || GetTickCount64() - started >= ReleaseInstall::inUseRetryMs) return false;
        Sleep(ReleaseInstall::inUseRetryPauseMs);
    }
}

// The journal is written beside its place, flushed, and moved over it in one step, so that
// a start after a power cut finds either the old journal or the whole new one.
bool writeJournalFile(const std::string& appPath, const core::InstallJournal& journal) {
    const std::string path = journalPath(appPath);
    const std::string written = path + ".new";
    const std::string text = core::printJournal(journal);
    {
        winui::KernelHandle file(
            CreateFileA(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD wrote = 0;
        if (!file || !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) ||
            wrote != text.size() || !FlushFileBuffers(file.get())) {
            file.reset();
            DeleteFileA(written.c_str());
            return false;
        }
    }
    return MoveFileExA(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::wstring shown(const core::JournalFile& file) { return winui::wideFromAnsi(file.name); }

// Puts the old release back as the journal describes it, newest move first, and discards
// the waiting files: the files that could not be put back.
std::vector<std::wstring> putBack(const std::string& appPath, const core::InstallJournal& journal) {
    std::vector<std::wstring> left;
    for (std::size_t i = journal.files.size(); i-- > 0;) {
        const core::JournalFile& file = journal.files[i];
        const std::string target = appPath + core::journalTarget(file);
        const std::string backup = appPath + core::journalBackup(file);
        bool restored = true;
        if (file.replaces && exists(backup)) {
            restored = moveWithRetry(backup, target, MOVEFILE_REPLACE_EXISTING);
        } else if (!file.replaces && exists(target)) {
            // There was no file before this release: whatever stands there now is its.
            restored = DeleteFileA(target.c_str()) != FALSE;
        }
        if (!restored) left.push_back(shown(file));
        DeleteFileA(stagedPath(appPath, i).c_str());
    }
    return left;
}

void removeJournalBackups(const std::string& appPath, const core::InstallJournal& journal) {
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const core::JournalFile& file = journal.files[i];
        if (file.replaces) DeleteFileA((appPath + core::journalBackup(file)).c_str());
        DeleteFileA(stagedPath(appPath, i).c_str());
    }
}

// The log lines of a rollback; the journal stays for the next start while a file is left.
std::vector<std::wstring> rollBackJournal(const std::string& appPath, const core::InstallJournal& journal) {
    const std::vector<std::wstring> left = putBack(appPath, journal);
    if (left.empty()) {
        DeleteFileA(journalPath(appPath).c_str());
        return {L"已恢复原有文件."};
    }
    std::vector<std::wstring> lines;
    for (const std::wstring& name : left) lines.push_back(L"-->" + name + L"无法恢复,下次启动时将再次恢复.");
    return lines;
}

}  // namespace

ReleaseInstall::ReleaseInstall(std::string appPath) : appPath_(std::move(appPath)) {}

std::optional<std::string> ReleaseInstall::stage(const std::string& download) {
    const std::string place = stagedPath(appPath_, journal_.files.size());
    if (!MoveFileExA(download.c_str(), place.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
        !flushToDisk(place)) {
        return std::nullopt;
    }
    return place;
}

void ReleaseInstall::add(const core::UpdateEntry& entry) {
    journal_.files.push_back(core::JournalFile{entry.name, entry.folder, false, ""});
}

std::vector<std::string> ReleaseInstall::installedPlaces() const {
    std::vector<std::string> places;
    for (const core::JournalFile& file : journal_.files) places.push_back(appPath_ + core::journalTarget(file));
    return places;
}

std::vector<std::string> ReleaseInstall::replacedPlaces() const {
    std::vector<std::string> places;
    for (const std::string& place : installedPlaces())
        if (winui::fileExists(place)) places.push_back(place);
    return places;
}

std::vector<std::string> ReleaseInstall::placesNamed(const std::string& name) const {
    std::vector<std::string> places;
    for (const core::JournalFile& file : journal_.files)
        if (!name.empty() && file.name == name) places.push_back(appPath_ + core::journalTarget(file));
    return places;
}

std::optional<std::vector<std::wstring>> ReleaseInstall::writeJournal() {
    std::set<std::string> chosen;
    for (core::JournalFile& file : journal_.files) {
        const std::string target = appPath_ + core::journalTarget(file);
        // A read-only file is not to be replaced; the rename to its backup would pass.
        if (readOnly(target)) return std::vector<std::wstring>{L"-->" + shown(file) + L"无法替换,安装失败."};
        file.replaces = winui::fileExists(target);
        file.backupSuffix = core::freeBackupSuffix(core::journalTarget(file), [&](const std::string& place) {
            return chosen.count(place) != 0 || exists(appPath_ + place);
        });
        chosen.insert(core::journalBackup(file));
    }
    if (!writeJournalFile(appPath_, journal_)) return std::vector<std::wstring>{L"-->无法写入安装记录,安装失败."};
    return std::nullopt;
}

bool ReleaseInstall::moveFile(std::size_t index) {
    const core::JournalFile& file = journal_.files[index];
    const std::string target = appPath_ + core::journalTarget(file);
    if (file.replaces && !moveWithRetry(target, appPath_ + core::journalBackup(file), 0)) return false;
    // The waiting download may lie on another volume than a folder reached through a link:
    // a copy is as safe as a rename here, since the journal undoes either.
    return moveWithRetry(stagedPath(appPath_, index), target, MOVEFILE_COPY_ALLOWED);
}

std::optional<std::vector<std::wstring>> ReleaseInstall::moveInPlace() {
    for (std::size_t i = 0; i < journal_.files.size(); ++i) {
        if (moveFile(i)) continue;
        std::vector<std::wstring> lines{L"-->" + shown(journal_.files[i]) + L"无法替换,安装失败."};
        for (std::wstring& line : rollBack()) lines.push_back(std::move(line));
        return lines;
    }
    return std::nullopt;
}

bool ReleaseInstall::markDone() {
    core::InstallJournal done = journal_;
    done.done = true;
    return writeJournalFile(appPath_, done);
}

void ReleaseInstall::removeBackups() {
    removeJournalBackups(appPath_, journal_);
    DeleteFileA(journalPath(appPath_).c_str());
}

std::vector<std::wstring> ReleaseInstall::rollBack() { return rollBackJournal(appPath_, journal_); }

std::vector<std::wstring> RecoverInstall(const std::string& appPath) {
    const std::string path = journalPath(appPath);
    // A link in the download folder's place is never read through.
    if (IsFolderLink(appPath + std::string(core::downloadFolderName)) || !winui::fileExists(path)) return {};
    std::optional<core::InstallJournal> journal;
    try {
        journal = core::parseJournal(winui::readFileBytes(path), winui::systemLeadBytes());
    } catch (const std::exception&) {
        return {L"无法读取上次更新的安装记录."};
    }
    if (!journal) {
        DeleteFileA(path.c_str());
        return {L"上次更新的安装记录无效,已忽略."};
    }
    if (journal->done) {
        removeJournalBackups(appPath, *journal);
        DeleteFileA(path.c_str());
        return {L"上次更新已安装完成,已删除备份文件."};
    }
    std::vector<std::wstring> lines{L"上次更新未完成安装,正在恢复原有文件..."};
    for (std::wstring& line : rollBackJournal(appPath, *journal)) lines.push_back(std::move(line));
    return lines;
}
