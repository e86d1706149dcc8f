#pragma once
#include "winui/handles.h"

#include <windows.h>

#include <compare>
#include <optional>
#include <string>
#include <vector>

// How a run ended, for its last line in the log file.
enum class RunOutcome {
    updated,   // the release went in
    upToDate,  // every file was already current
    heldBack,  // a staged rollout has not come to this machine yet
    failed,
};

// What update.exe's exit code tells an installer or a scheduled task of the run.
inline constexpr int kExitDone = 0;      // updated, or every file already current
inline constexpr int kExitFailed = 1;    // anything that kept the update from its end
inline constexpr int kExitNotNow = 2;    // held back by a rollout, or another copy is running
int ExitCodeOf(RunOutcome outcome);

// The updater's log file "update.log" in the program folder (`core/run_log_text.h`): every
// line of the window's log, appended with the local date and time in the system's code
// page. A run opens with the updater's version and the release it found installed, and
// closes with how it ended. A folder or file that cannot be written loses the lines and
// nothing more: the run goes on as it would without the file. So does a link (or junction)
// at the file's place, or a file there with other names: the log is only ever the file
// the updater made in its folder.
class RunLog {
public:
    // `appPath` is the program folder with its trailing "\".
    explicit RunLog(std::string appPath);

    void write(const std::wstring& line) const;
    // The first line of a run: the updater's version and the release the folder records.
    void opening() const;
    // The last line of a run; `reason` says why a failed run failed.
    void closing(RunOutcome outcome, const std::wstring& reason) const;

private:
    // A file as the system tells it apart from every other.
    struct FileIdentity {
        DWORD volume;
        DWORD indexHigh;
        DWORD indexLow;
        bool operator==(const FileIdentity&) const = default;
    };
    winui::KernelHandle openLog(const std::string& path) const;
    // Appends the bytes; when the file would pass its limit, its older half goes first.
    void append(const std::string& bytes) const;
    void replaceWithNewerHalf(const std::string& path, const std::string& text, const std::string& bytes) const;

    std::string appPath_;
    // The file this log last proved to be the log itself, at its place and by one name.
    mutable std::optional<FileIdentity> proved_;
};

// What a start does before the window exists: the run's first line, then the recovery of an
// install an earlier run left half-way, whose lines go to the file at once and come back
// for the window's log.
std::vector<std::wstring> OpenRun(const std::string& appPath);
