#pragma once
#include "program_folder.h"
#include "running_program.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A program folder with the built update.exe and the files a test puts beside it.
class UpdaterFolder : public ProgramFolder {
public:
    explicit UpdaterFolder(const std::wstring& stem = kProgramFolderStem);

    // UpdateConFig.ini with these lines under [SoftSetInfo]; `lines` is ANSI text.
    void writeConfig(const std::string& lines) const;
    void write(const std::filesystem::path& relative, const std::string& bytes) const;
    std::optional<std::string> read(const std::filesystem::path& relative) const;
};

// One started update.exe, watched from outside until it ends: its log as last read, and
// the lists of its developer page.
class UpdaterRun {
public:
    explicit UpdaterRun(const UpdaterFolder& folder);

    RunningProgram& program() { return program_; }
    // Reads the log and the lists again and again until the program has ended; false when
    // it still runs after `timeoutMs`.
    bool watchUntilExit(DWORD timeoutMs);
    // Reads until a log line starts with `start`; the line, or nothing after `timeoutMs`.
    std::optional<std::wstring> waitForLogLine(const std::wstring& start, DWORD timeoutMs);

    const std::vector<std::wstring>& log() const { return log_; }
    bool logHas(const std::wstring& line) const;
    // The last line of the log that starts with `start`.
    std::optional<std::wstring> logLineStarting(const std::wstring& start) const;
    // The whole log, a line each, for a failure message.
    std::wstring logText() const;
    // Every list box of the window, as last read.
    const std::vector<std::vector<std::wstring>>& lists() const { return lists_; }
    bool windowWasShown() const { return shown_; }

private:
    void look();

    RunningProgram program_;
    std::vector<std::wstring> log_;
    std::vector<std::vector<std::wstring>> lists_;
    bool shown_ = false;
};

// Today's date as the updater puts it into its queries: "?" and eight digits.
std::string todayQuery();

}  // namespace e2e
