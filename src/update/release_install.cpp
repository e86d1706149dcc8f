#include "update/release_install.h"

#include "core/update_urls.h"
#include "update/Unit_Function.h"
#include "update/Unit_KillProcess.h"
#include "update/file_places.h"
#include "update/folder_checks.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <algorithm>
#include <set>

namespace {

std::string downloadFolder(const std::string& appPath) {
    return appPath + std::string(core::downloadFolderName) + "\\";
}

std::string journalPath(const std::string& appPath) {
    return downloadFolder(appPath) + std::string(core::installJournalName);
}

std::string leftBackupsPath(const std::string& appPath) {
    return downloadFolder(appPath) + std::string(core::leftBackupsName);
}

std::string stagedPath(const std::string& appPath, std::size_t index) {
    return downloadFolder(appPath) + core::journalStagedName(index);
}

// The download folder relative to the program folder, as a chain of folders to hold.
std::string downloadFolderChain() { return std::string(core::downloadFolderName) + "\\"; }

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
// The system's reason is left in GetLastError when it fails.
bool moveWithRetry(const std::string& from, const std::string& to, DWORD flags) {
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (MoveFileExA(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (!inUse(error) || GetTickCount64() - started >= ReleaseInstall::inUseRetryMs) {
            SetLastError(error);
            return false;
        }
        Sleep(ReleaseInstall::inUseRetryPauseMs);
    }
}

// A start after a power cut finds either the old journal or the whole new one.
bool writeJournalAt(const std::string& path, const core::InstallJournal& journal) {
    try {
        winui::replaceFileDurably(path, core::printJournal(journal), path + ".new");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool writeJournalFile(const std::string& appPath, const core::InstallJournal& journal) {
    return writeJournalAt(journalPath(appPath), journal);
}

std::wstring shown(const core::JournalFile& file) { return winui::wideFromAnsi(file.name); }

// Whether the file at a place new to the folder is the release's own: its bytes are the
// ones the journal names. A journal of the first format names none; there the file is
// taken for the release's once its waiting download has been moved away.
bool releaseOwns(const std::string& target, const core::JournalFile& file, bool stagedWaits) {
    if (file.digest) return GetFileSha256ByName(target) == file.digest;
    return !stagedWaits;
}

// What became of a file a rollback put back.
enum class PutBack {
    done,
    // Still to be put back, and the journal tells the next start how: held by a program.
    held,
    // Not to be had any more: its backup is gone.
    lost,
};

// Whether the installed file is at the bytes it had before the install.
bool atOldBytes(const std::string& target, const core::JournalFile& file) {
    return file.oldDigest && GetFileSha256ByName(target) == file.oldDigest;
}

// Puts one file back as it was before the install; what is already so counts as put
// back, so a start after a recovery that had to stop half-way finishes it. The folder may
// have changed since the journal was written: a backup deleted meanwhile cannot be put back
// (unless the file never moved, its download still waiting, or it is at its old bytes
// again), and a file another hand made at a place new to the folder stays.
PutBack putBackFile(const std::string& appPath, const core::JournalFile& file, const std::string& staged) {
    const std::string target = appPath + core::journalTarget(file);
    const std::string backup = appPath + core::journalBackup(file);
    if (exists(backup)) return moveWithRetry(backup, target, MOVEFILE_REPLACE_EXISTING) ? PutBack::done : PutBack::held;
    if (file.removes) {
        // Still in its place, or put back; a journal of the third format does not say
        // whether the file was there at all.
        return exists(target) || !file.replaces ? PutBack::done : PutBack::lost;
    }
    if (file.replaces) {
        // Never moved, its download still waiting; or back at its old bytes.
        return (exists(staged) && exists(target)) || atOldBytes(target, file) ? PutBack::done : PutBack::lost;
    }
    if (!exists(target) || !releaseOwns(target, file, exists(staged))) return PutBack::done;
    return DeleteFileA(target.c_str()) ? PutBack::done : PutBack::held;
}

// The files a rollback could not put back: those the next start puts back, and those lost.
struct Unrestored {
    std::vector<std::wstring> held;
    std::vector<const core::JournalFile*> lost;
};

// Puts the old release back as the journal describes it, newest move first. The waiting
// files are discarded once nothing is left to put back; until then they tell the next
// start which files never moved.
Unrestored putBack(const std::string& appPath, const core::InstallJournal& journal) {
    Unrestored left;
    for (std::size_t i = journal.files.size(); i-- > 0;) {
        const PutBack result = putBackFile(appPath, journal.files[i], stagedPath(appPath, i));
        if (result == PutBack::held) left.held.push_back(shown(journal.files[i]));
        if (result == PutBack::lost) left.lost.push_back(&journal.files[i]);
    }
    if (left.held.empty())
        for (std::size_t i = 0; i < journal.files.size(); ++i) DeleteFileA(stagedPath(appPath, i).c_str());
    return left;
}

// A file whose backup is gone: kept in the journal it would stop every later run for good,
// so the rollback ends without it, and the next release brings the folder to its files.
std::wstring lostLine(const core::JournalFile& file) {
    if (file.removes) return L"-->" + shown(file) + L"的备份已不存在,无法恢复;新的发布版本已不含此文件.";
    return L"-->" + shown(file) + L"的备份已不存在,无法恢复;下次更新时将按发布版本重新安装此文件.";
}

// The backups of these files that are still there once deleted: a library another
// program still has loaded can be renamed but not deleted.
std::vector<core::JournalFile> deleteBackups(const std::string& appPath, const std::vector<core::JournalFile>& files) {
    std::vector<core::JournalFile> left;
    for (const core::JournalFile& file : files) {
        const std::string backup = appPath + core::journalBackup(file);
        if ((file.replaces || file.removes) && !DeleteFileA(backup.c_str()) && exists(backup)) left.push_back(file);
    }
    return left;
}

std::wstring shownBackup(const core::JournalFile& file) { return winui::wideFromAnsi(core::journalBackup(file)); }

// The record of backups left for a later start; none when it is not the updater's text.
std::optional<core::InstallJournal> readLeftBackups(const std::string& appPath) {
    try {
        return core::parseJournal(winui::readFileBytes(leftBackupsPath(appPath)), winui::systemLeadBytes());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A backup left is recorded as a removal marked done, the form whose recovery deletes
// backups only, with the digest of the bytes it holds (a journal before the second format
// had none of its own).
std::optional<core::JournalFile> leftBackupOf(const std::string& appPath, const core::JournalFile& file) {
    core::JournalFile left{file.name, file.folder, true, file.backupSuffix, std::nullopt, true};
    left.oldDigest = GetFileSha256ByName(appPath + core::journalBackup(file));
    if (!left.oldDigest) left.oldDigest = file.oldDigest ? file.oldDigest : file.digest;
    if (!left.oldDigest) return std::nullopt;
    return left;
}

bool recordsBackup(const core::InstallJournal& record, const core::JournalFile& file) {
    return std::ranges::any_of(record.files, [&](const core::JournalFile& other) {
        return core::journalBackup(other) == core::journalBackup(file);
    });
}

// Adds the backups to the record a later start deletes them by: the log lines saying so.
std::vector<std::wstring> recordLeftBackups(const std::string& appPath, const std::vector<core::JournalFile>& files) {
    if (files.empty()) return {};
    core::InstallJournal record = readLeftBackups(appPath).value_or(core::InstallJournal{});
    record.done = true;
    std::vector<bool> recordable;
    for (const core::JournalFile& file : files) {
        std::optional<core::JournalFile> left = leftBackupOf(appPath, file);
        recordable.push_back(left.has_value());
        if (left && !recordsBackup(record, file)) record.files.push_back(std::move(*left));
    }
    const bool written = writeJournalAt(leftBackupsPath(appPath), record);
    std::vector<std::wstring> lines;
    for (std::size_t i = 0; i < files.size(); ++i)
        lines.push_back(L"-->备份文件" + shownBackup(files[i]) +
                        (written && recordable[i] ? L"无法删除,下次启动时将再次删除." : L"无法删除,请手动删除."));
    return lines;
}

// Deletes the journal's backups and waiting files: the log lines of backups left.
std::vector<std::wstring> removeJournalBackups(const std::string& appPath, const core::InstallJournal& journal) {
    for (std::size_t i = 0; i < journal.files.size(); ++i) DeleteFileA(stagedPath(appPath, i).c_str());
    return recordLeftBackups(appPath, deleteBackups(appPath, journal.files));
}

// The log lines of a rollback; the journal stays for the next start while a file held by
// a program is still to be put back.
std::vector<std::wstring> rollBackJournal(const std::string& appPath, const core::InstallJournal& journal) {
    const Unrestored left = putBack(appPath, journal);
    std::vector<std::wstring> lines;
    for (const core::JournalFile* file : left.lost) lines.push_back(lostLine(*file));
    for (const std::wstring& name : left.held) lines.push_back(L"-->" + name + L"无法恢复,下次启动时将再次恢复.");
    if (!left.held.empty()) return lines;
    DeleteFileA(journalPath(appPath).c_str());
    lines.emplace_back(left.lost.empty() ? L"已恢复原有文件." : L"其余原有文件已恢复.");
    return lines;
}

// Ends the programs that run from the files the journal put in place, so that they can be
// put back.
void endProgramsOfRelease(const std::string& appPath, const core::InstallJournal& journal) {
    for (const core::JournalFile& file : journal.files)
        if (!file.removes) KillTaskAt(appPath + core::journalTarget(file));
}

std::wstring refusalLine(const HeldFolders::Refusal& refusal, const std::wstring& outcome) {
    const std::wstring path = winui::wideFromAnsi(refusal.path);
    if (refusal.kind == HeldFolders::Refusal::Kind::link) return L"-->" + path + L"是链接," + outcome;
    return L"-->" + path + L"不是可用的目录," + outcome;
}

// The log line refusing a file whose place is not taken as it stands, before anything moves.
std::optional<std::wstring> placeRefusalLine(const std::string& target, const core::JournalFile& file) {
    const std::optional<PlaceRefusal> refusal = FilePlaceRefusal(target, file.name);
    if (!refusal) return std::nullopt;
    const std::wstring path = winui::wideFromAnsi(target);
    switch (*refusal) {
        case PlaceRefusal::link: return L"-->" + path + L"是链接,拒绝安装.";
        case PlaceRefusal::severalNames: return L"-->" + path + L"有多个硬链接,拒绝安装.";
        case PlaceRefusal::otherLongName: return L"-->" + path + L"的长文件名与列表中的不同,拒绝安装.";
    }
    return std::nullopt;
}

// Holds every folder of the way, the download folder's included, as they are (none is
// made), and looks at the download folder's files the install reads or writes: the log
// line of the first that is a link, ending in `outcome`.
std::optional<std::wstring> heldWayRefusal(HeldFolders& held, const std::string& appPath,
                                           const core::InstallJournal& journal, const std::wstring& outcome) {
    if (std::optional<HeldFolders::Refusal> refusal = held.hold(downloadFolderChain(), false))
        return refusalLine(*refusal, outcome);
    std::vector<std::string> files{journalPath(appPath)};
    for (std::size_t i = 0; i < journal.files.size(); ++i) files.push_back(stagedPath(appPath, i));
    for (const std::string& file : files)
        if (IsFolderLink(file)) return refusalLine({HeldFolders::Refusal::Kind::link, file}, outcome);
    for (const core::JournalFile& file : journal.files)
        if (std::optional<HeldFolders::Refusal> refusal = held.hold(file.folder, false))
            return refusalLine(*refusal, outcome);
    return std::nullopt;
}

// A journal that does not read as one is kept aside for a person to look at; the close
// leaves the download folder in place while it is there.
std::vector<std::wstring> setAside(const std::string& appPath) {
    const std::string aside = downloadFolder(appPath) + std::string(core::invalidJournalName);
    if (!MoveFileExA(journalPath(appPath).c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {L"上次更新的安装记录无效,且无法另存."};
    return {L"上次更新的安装记录无效,已另存为" + winui::wideFromAnsi(aside) + L"."};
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

void ReleaseInstall::add(const core::UpdateEntry& entry, const std::optional<core::Sha256Digest>& checked) {
    const std::optional<core::Sha256Digest> digest =
        checked ? checked : GetFileSha256ByName(stagedPath(appPath_, journal_.files.size()));
    journal_.files.push_back(core::JournalFile{entry.name, entry.folder, false, "", digest});
}

void ReleaseInstall::remove(const core::InstalledFile& file) {
    journal_.files.push_back(core::JournalFile{file.name, file.folder, true, "", std::nullopt, true, file.digest});
}

std::vector<std::string> ReleaseInstall::installedPlaces() const {
    std::vector<std::string> places;
    for (const core::JournalFile& file : journal_.files)
        if (!file.removes) places.push_back(appPath_ + core::journalTarget(file));
    return places;
}

std::vector<std::string> ReleaseInstall::replacedPlaces() const {
    std::vector<std::string> places;
    for (const core::JournalFile& file : journal_.files) {
        const std::string place = appPath_ + core::journalTarget(file);
        if (winui::fileExists(place)) places.push_back(place);
    }
    return places;
}

std::vector<core::InstalledFile> ReleaseInstall::installedFiles() const {
    std::vector<core::InstalledFile> files;
    for (const core::JournalFile& file : journal_.files)
        if (!file.removes && file.digest) files.push_back({file.name, file.folder, *file.digest});
    return files;
}

std::vector<std::string> ReleaseInstall::placesNamed(const std::string& name) const {
    std::vector<std::string> places;
    for (const core::JournalFile& file : journal_.files)
        if (!name.empty() && !file.removes && file.name == name) places.push_back(appPath_ + core::journalTarget(file));
    return places;
}

std::optional<std::vector<std::wstring>> ReleaseInstall::writeJournal() {
    if (std::optional<std::wstring> refused = holdFolders()) return std::vector<std::wstring>{*refused};
    std::optional<std::vector<std::wstring>> failure = planJournal();
    if (failure) held_.reset();
    return failure;
}

std::optional<std::wstring> ReleaseInstall::holdFolders() {
    held_.emplace(appPath_);
    std::optional<std::wstring> refused = heldWayRefusal(*held_, appPath_, journal_, L"拒绝安装.");
    // Only once no folder of the way is a link are the missing ones made.
    for (const core::JournalFile& file : journal_.files) {
        if (refused) break;
        if (std::optional<HeldFolders::Refusal> refusal = held_->hold(file.folder, true))
            refused = refusalLine(*refusal, L"拒绝安装.");
    }
    if (refused) held_.reset();
    return refused;
}

std::optional<std::vector<std::wstring>> ReleaseInstall::planJournal() {
    // A backup left for a later start to delete is no free name, even once it is gone: that
    // start would delete this install's backup in its place.
    std::set<std::string> chosen;
    for (const core::JournalFile& left : readLeftBackups(appPath_).value_or(core::InstallJournal{}).files)
        chosen.insert(core::journalBackup(left));
    for (core::JournalFile& file : journal_.files) {
        const std::string target = appPath_ + core::journalTarget(file);
        if (std::optional<std::wstring> refused = placeRefusalLine(target, file)) return std::vector<std::wstring>{*refused};
        // A read-only file is not to be replaced; the rename to its backup would pass.
        if (readOnly(target)) return std::vector<std::wstring>{L"-->" + shown(file) + L"无法替换,安装失败."};
        // A file the release dropped that is gone already replaces nothing: the journal leaves
        // it out, since nothing is there to put back.
        file.replaces = winui::fileExists(target);
        // Read while the programs still run: one that holds its file against reading leaves
        // the recovery without it, as before.
        if (file.replaces && !file.removes) file.oldDigest = GetFileSha256ByName(target);
        file.backupSuffix = core::freeBackupSuffix(core::journalTarget(file), [&](const std::string& place) {
            return chosen.count(place) != 0 || exists(appPath_ + place);
        });
        chosen.insert(core::journalBackup(file));
    }
    if (!writeJournalFile(appPath_, journal_)) return std::vector<std::wstring>{L"-->无法写入安装记录,安装失败."};
    return std::nullopt;
}

bool ReleaseInstall::moveFile(std::size_t index) { return !failedMove(index); }

std::optional<ReleaseInstall::MoveFailure> ReleaseInstall::failedMove(std::size_t index) {
    const core::JournalFile& file = journal_.files[index];
    const std::string target = appPath_ + core::journalTarget(file);
    if (file.replaces && !moveWithRetry(target, appPath_ + core::journalBackup(file), 0))
        return MoveFailure{target, GetLastError()};
    if (file.removes) return std::nullopt;
    // No folder of the way is a link, so the download waits on the same volume: a rename.
    const std::string staged = stagedPath(appPath_, index);
    if (!moveWithRetry(staged, target, 0)) return MoveFailure{staged, GetLastError()};
    return std::nullopt;
}

std::optional<std::vector<std::wstring>> ReleaseInstall::moveInPlace(const HolderQuery& holders) {
    for (std::size_t i = 0; i < journal_.files.size(); ++i) {
        const std::optional<MoveFailure> failure = failedMove(i);
        if (!failure) continue;
        // Asked while the file is still held: the rollback may let it go.
        const bool held = holders && inUse(failure->error);
        std::vector<std::wstring> lines{
            moveFailureLine(shown(journal_.files[i]), held ? holders(failure->path) : std::vector<FileHolder>{})};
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

bool ReleaseInstall::markWatching() {
    core::InstallJournal watching = journal_;
    watching.watching = true;
    return writeJournalFile(appPath_, watching);
}

std::vector<std::wstring> ReleaseInstall::removeBackups() {
    std::vector<std::wstring> lines = removeJournalBackups(appPath_, journal_);
    DeleteFileA(journalPath(appPath_).c_str());
    held_.reset();
    return lines;
}

std::vector<std::wstring> ReleaseInstall::rollBack() {
    std::vector<std::wstring> lines = rollBackJournal(appPath_, journal_);
    const std::vector<std::string> made = held_ ? held_->made() : std::vector<std::string>{};
    held_.reset();
    // The folders the install made go again, deepest first, once they are let go: the old
    // release had none of them. One that still holds a file (a file left to the next
    // start, or one another hand put there) stays.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        if (!IsFolderLink(*folder)) RemoveDirectoryA(folder->c_str());
    return lines;
}

namespace {

// The journal a run left behind, brought to one release.
std::vector<std::wstring> recoverJournal(const std::string& appPath) {
    const std::string path = journalPath(appPath);
    if (!winui::fileExists(path)) return {};
    std::optional<core::InstallJournal> journal;
    try {
        if (!IsFolderLink(path)) journal = core::parseJournal(winui::readFileBytes(path), winui::systemLeadBytes());
    } catch (const std::exception&) {
        return {L"无法读取上次更新的安装记录."};
    }
    if (!journal) return setAside(appPath);
    // Held until the folder is settled: nothing on the way can become a link meanwhile.
    HeldFolders held(appPath);
    if (std::optional<std::wstring> refused =
            heldWayRefusal(held, appPath, *journal, L"未作任何改动,下次启动时将再次处理."))
        return {*refused};
    if (journal->done) {
        std::vector<std::wstring> left = removeJournalBackups(appPath, *journal);
        DeleteFileA(path.c_str());
        if (left.empty()) return {L"上次更新已安装完成,已删除备份文件."};
        left.insert(left.begin(), L"上次更新已安装完成.");
        return left;
    }
    if (journal->watching) endProgramsOfRelease(appPath, *journal);
    std::vector<std::wstring> lines{journal->watching ? L"上次更新在检查主程序运行时中断,正在恢复原有文件..."
                                                      : L"上次更新未完成安装,正在恢复原有文件..."};
    for (std::wstring& line : rollBackJournal(appPath, *journal)) lines.push_back(std::move(line));
    return lines;
}

// Deletes the backups an earlier release left, as far as they can be deleted now.
std::vector<std::wstring> removeLeftBackups(const std::string& appPath) {
    const std::string path = leftBackupsPath(appPath);
    if (!winui::fileExists(path) || IsFolderLink(path)) return {};
    const std::optional<core::InstallJournal> record = readLeftBackups(appPath);
    if (!record || !record->done) {
        DeleteFileA(path.c_str());
        return {L"上次更新遗留的备份记录无效,已删除."};
    }
    HeldFolders held(appPath);
    if (std::optional<std::wstring> refused =
            heldWayRefusal(held, appPath, *record, L"未作任何改动,下次启动时将再次处理."))
        return {*refused};
    const std::vector<core::JournalFile> left = deleteBackups(appPath, record->files);
    std::vector<std::wstring> lines;
    if (left.size() < record->files.size()) lines.emplace_back(L"已删除上次更新遗留的备份文件.");
    for (const core::JournalFile& file : left)
        lines.push_back(L"-->备份文件" + shownBackup(file) + L"仍无法删除,下次启动时将再次删除.");
    if (left.empty()) {
        DeleteFileA(path.c_str());
    } else {
        writeJournalAt(path, core::InstallJournal{left, true});
    }
    return lines;
}

}  // namespace

std::vector<std::wstring> RecoverInstall(const std::string& appPath) {
    // A link in the download folder's place is never read through.
    if (IsFolderLink(appPath + std::string(core::downloadFolderName))) return {};
    // The backups left before, first: those the journal's release leaves now are tried at
    // the next start.
    std::vector<std::wstring> lines = removeLeftBackups(appPath);
    for (std::wstring& line : recoverJournal(appPath)) lines.push_back(std::move(line));
    return lines;
}

bool InstallLeftUnfinished(const std::string& appPath) { return exists(journalPath(appPath)); }
