#pragma once
#include "core/health_check.h"
#include "core/installed_files.h"
#include "core/release_manifest.h"
#include "core/update_entry.h"
#include "update/health_watch.h"
#include "update/release_install.h"
#include "update/system_services.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The release stage of a run, from the first checked download until the release stands or
// is taken back: the install (whole or not at all), the watch of the main program after it,
// and the records the release leaves behind (the installed files, the refused releases).
// It answers the one question the close asks of it: may the next updater be handed over
// now? Never while a release is in place but not confirmed, and never after one was taken
// back or failed to go in: the next updater must not start with the files of another
// release.
//
// What a cut-short watch means:
// - a close (the window's, the tray's "强制退出") takes the release back at once, ending the
//   programs of its files: it has not passed its watch, so nothing of it may stay, and no
//   program is left running on a journal the next start would take back hours later. The
//   release is not refused: its program did not fail, the watch was stopped.
// - a kill or a log-off (which ends the updater with the session) leaves the journal at
//   "watch"; the next start takes the release back and records it as refused, since the
//   updater cannot tell a kill from the release's program taking things down, and that
//   start installs nothing, so a release whose program fails only after a while cannot
//   loop between install and take-back.
class ReleaseStage {
public:
    using Log = std::function<void(const std::wstring& line)>;

    // What the configuration says of the stage.
    struct Settings {
        std::uint32_t healthCheckSeconds = 0;  // 0: no watch
        std::string mainProgram;               // the full path of `ProcessName`
        std::string packageName;               // `ZipFileName`, lower-cased
        bool keyed = false;                    // a public key or a root configured
    };

    // `appPath` is the program folder with its trailing "\". `log` shows the stage's progress
    // lines. `onVerdict` is given the watch's verdict, for the window to `settle` it as a
    // step of its run. `watchInterrupted`: the start found a journal marked "watch" and
    // took that release back.
    ReleaseStage(std::string appPath, UpdaterServices& services, Log log, HealthCheck::OnVerdict onVerdict,
                 bool watchInterrupted = false);

    void configure(const Settings& settings) { settings_ = settings; }
    // The release whose manifest verified in this run (with a key).
    void setRelease(std::optional<core::ReleasePlace> release) { release_ = release; }

    // After an interrupted watch: the release the start took back (by its record) added to
    // the refused releases, and the log lines saying so. Nothing otherwise.
    std::vector<std::wstring> refuseInterruptedRelease();
    // Whether this start took back an interrupted watch, and so installs nothing.
    bool interruptedAtStart() const { return watchInterrupted_; }

    // The file loop's checked downloads: see ReleaseInstall::stage and ::add.
    std::optional<std::string> stage(const std::string& download) { return install_.stage(download); }
    void add(const core::UpdateEntry& entry, const std::optional<core::Sha256Digest>& checked) {
        install_.add(entry, checked);
    }
    // With a key, once, after the last file has arrived: the recorded files the verified
    // update list (`listed`) no longer names and that are still as installed go in as
    // removals. The list's files are kept for the record written when the release stands.
    void addDroppedFiles(const std::vector<core::InstalledFile>& listed);
    bool empty() const { return install_.empty(); }

    // The install stage. `endPrograms` runs once the journal is on disk, before the first
    // move. The failure's log lines; nothing when the release went in, standing at once or
    // watched (`watching()`).
    std::optional<std::vector<std::wstring>> install(const std::function<void()>& endPrograms);
    // Ends the programs running from the files the install replaces or removes.
    void endReplacedPrograms();
    // The watch's verdict: nothing when the release stands now, or the log lines of its
    // take-back.
    std::optional<std::vector<std::wstring>> settle(core::HealthVerdict verdict, const core::HealthWatch& watch);
    bool watching() const { return watch_.watching(); }
    // The window closes during the watch: the release taken back at once, not refused.
    std::vector<std::wstring> takeBackAtClose();

    // Whether a release went in and stands in this run.
    bool installed() const { return state_ == State::stands; }
    // Whether the stage has started the main program (the watched one, or the old one again).
    bool mainProgramStarted() const { return mainProgramStarted_; }
    bool mayHandOver() const { return state_ == State::none || state_ == State::stands; }

private:
    enum class State { none, installing, watching, stands, failed };

    std::optional<std::vector<std::wstring>> finish();
    std::vector<std::wstring> failed(std::vector<std::wstring> lines);
    // Puts the release back: its own programs ended, its files put back, the old main
    // program started again; `refuse` adds it to the refused releases.
    std::vector<std::wstring> takeBack(std::wstring first, bool refuse);
    // The records written once the release stands or is refused: a record that cannot be
    // written costs its line, never the release or the run.
    void recordInstalledFiles(std::vector<std::wstring>& lines);
    void recordRefused(core::ReleasePlace release, std::vector<std::wstring>& lines);
    void startPackage();
    std::string scratchFolder() const;

    std::string appPath_;
    UpdaterServices& services_;
    Log log_;
    Settings settings_;
    std::optional<core::ReleasePlace> release_;
    bool watchInterrupted_;
    ReleaseInstall install_;
    HealthCheck watch_;
    State state_ = State::none;
    bool droppedFilesAdded_ = false;
    bool mainProgramStarted_ = false;
    // The verified update list's files, for the record of installed files.
    std::vector<core::InstalledFile> listed_;
};

// Whether the download folder holds the journal of an install interrupted while its main
// program was watched; asked before the recovery at start settles it.
bool InstallWatchInterrupted(const std::string& appPath);
