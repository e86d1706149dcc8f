#pragma once
#include "core/install_journal.h"
#include "core/installed_files.h"
#include "core/update_entry.h"
#include "update/file_holders.h"
#include "update/held_folders.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The files of one release, each downloaded and checked, put in place all together or not
// at all. Each checked download waits in the download folder until every file of the
// release has arrived. Then the install stage: a journal in the download folder names every
// file about to be replaced and its backup, and is flushed to disk before the first move;
// each installed file is renamed to its backup beside it and the waiting download moved
// into its place; the journal is marked done, and only then the backups go. A move that
// fails puts back the files already moved. After an interruption, `RecoverInstall` at the
// next start finishes what the journal says.
//
// The object keeps nothing that an interruption would need: all of it is on disk, so the
// steps can be stopped anywhere and recovered from.
class ReleaseInstall {
public:
    // How long a move keeps trying while a file is in use, and the pause between tries: on
    // Windows the image of a process that was just terminated stays locked for a while.
    static constexpr DWORD inUseRetryMs = 5000;
    static constexpr DWORD inUseRetryPauseMs = 100;

    // `appPath` is the program folder with its trailing "\".
    explicit ReleaseInstall(std::string appPath);

    // Moves a finished download to where it waits for the install stage and flushes it to
    // disk; the caller checks it there, then `add`s its entry or deletes it. Nothing when it
    // cannot be moved.
    std::optional<std::string> stage(const std::string& download);
    // Adds the entry whose download `stage` has just put in place, with that file's SHA-256:
    // `checked` when its check has just read it as that, otherwise as read here.
    void add(const core::UpdateEntry& entry, const std::optional<core::Sha256Digest>& checked = std::nullopt);
    // Adds a file the release dropped, to be removed like a replacement: renamed to its
    // backup, and put back by a rollback. After the last `add`.
    void remove(const core::InstalledFile& file);
    bool empty() const { return journal_.files.empty(); }
    // The installed places of the files that go in (not those removed), and of every file
    // there now that the install replaces or removes.
    std::vector<std::string> installedPlaces() const;
    std::vector<std::string> replacedPlaces() const;
    // The files that go in, with the SHA-256 of their bytes, for the record of installed files.
    std::vector<core::InstalledFile> installedFiles() const;
    // The installed places of the release's files of this (lower-cased) name.
    std::vector<std::string> placesNamed(const std::string& name) const;

    // The steps of the install stage, in order. Each failure comes with its log lines, the
    // folder as it was before the step began.
    // Holds every folder from the program folder down to each file, making the missing ones,
    // and refuses the release when one of them (or the download folder or a file of it) is a
    // link, or when a file to be replaced or removed is a link, has other names, or is
    // reached by a short name for a file of another name; then writes the journal. The folders stay held until the backups are removed or
    // the moves are taken back.
    std::optional<std::vector<std::wstring>> writeJournal();
    // Moves every file in place; one that cannot be moved has the others put back. When a
    // file was in use, `holders` names the processes holding it for the failure line.
    using HolderQuery = std::function<std::vector<FileHolder>(const std::string& path)>;
    std::optional<std::vector<std::wstring>> moveInPlace(const HolderQuery& holders = {});
    // Moves the file at `index` in place (its installed file to its backup first).
    bool moveFile(std::size_t index);
    // Marks the journal done: from here on the new release stands, also after an
    // interruption. False when the mark could not be written (the old release can still
    // be put back).
    bool markDone();
    // Marks the journal as watched by the health check: every file is in place, and an
    // interruption from here on has the old release put back. False when the mark could
    // not be written.
    bool markWatching();
    // Removes the backups, the waiting files and then the journal. A backup that cannot be
    // deleted (a library another program still has loaded can be renamed, not deleted) is
    // recorded beside the journal for a later start to delete: the log lines saying so.
    std::vector<std::wstring> removeBackups();
    // Puts back what was moved, discards the waiting files and removes the folders the
    // install made: the log lines saying so.
    std::vector<std::wstring> rollBack();

private:
    // A move that failed: the path that could not be moved, and the system's reason.
    struct MoveFailure {
        std::string path;
        DWORD error = 0;
    };
    std::optional<MoveFailure> failedMove(std::size_t index);
    std::optional<std::wstring> holdFolders();
    std::optional<std::vector<std::wstring>> planJournal();

    std::string appPath_;
    core::InstallJournal journal_;
    std::optional<HeldFolders> held_;
};

// Looks for a journal a run left behind and brings the folder wholly to one release: back
// to the old one for a journal not marked done (one the health check was watching too:
// the programs running from its files are ended first), on to the new one for a journal
// marked done. A file already at its old bytes counts as put back, so a recovery that had
// to stop half-way is finished by the next. A file whose backup is gone cannot be put
// back: it is said, and the journal goes, so that the next release repairs it.
// Nothing is moved while a folder of the way is a link; the journal then stays, as it does
// while a file held by a program cannot be put back. A journal that does not read as one
// is kept aside. Backups an earlier release left are deleted first.
// The log lines saying what was found and done; none when there was nothing.
std::vector<std::wstring> RecoverInstall(const std::string& appPath);

// Whether the download folder still holds the journal of an install the recovery at start
// could not finish. Its backups and waiting files are what the next start needs to put the
// folder back, so until then no run may stage or install anything there.
bool InstallLeftUnfinished(const std::string& appPath);
