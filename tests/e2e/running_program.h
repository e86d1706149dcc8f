#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>

namespace e2e {

// A started copy of wallchanger.exe. When the object goes, a copy still running is closed
// (or, failing that, terminated), so no copy outlives its test and holds the program's
// single-instance mutex against the next one.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& executable, const std::filesystem::path& workingFolder);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    DWORD id() const { return id_; }
    bool running() const;

    // The exit code once the process has ended within `timeoutMs`.
    std::optional<DWORD> waitForExit(DWORD timeoutMs) const;

    // The main window, caption "Muralis Ver:1.05 20091118", or null while it does not exist.
    HWND mainWindow() const;
    HWND waitForMainWindow(DWORD timeoutMs) const;

    // Asks the main window to close, as its close box does; the exit code if the program
    // then ends by itself within `timeoutMs`.
    std::optional<DWORD> close(DWORD timeoutMs);

private:
    void endForSure();

    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Waits until no copy of wallchanger.exe holds the single-instance mutex "Muralissa";
// false if one still does after `timeoutMs`.
bool waitForNoRunningCopy(DWORD timeoutMs);

}  // namespace e2e
