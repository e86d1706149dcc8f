#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace e2e {

inline constexpr const wchar_t* kWallchangerCaption = L"Muralis Ver:1.05 20091118";
inline constexpr const wchar_t* kUpdaterCaption = L"Updexa[文件校验版] Ver:1.3.2009.11.18";

// A started copy of one of the programs. When the object goes, a copy still running is
// closed (or, failing that, terminated), so no copy outlives its test and holds the
// program's single-instance mutex against the next one.
class RunningProgram {
public:
    // `mainCaption` names the program's main window.
    RunningProgram(const std::filesystem::path& executable, const std::filesystem::path& workingFolder,
                   std::wstring mainCaption = kWallchangerCaption);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    DWORD id() const { return id_; }
    bool running() const;

    // The exit code once the process has ended within `timeoutMs`.
    std::optional<DWORD> waitForExit(DWORD timeoutMs) const;

    // The main window, or null while it does not exist.
    HWND mainWindow() const;
    HWND waitForMainWindow(DWORD timeoutMs) const;

    // Asks the main window to close, as its close box does; the exit code if the program
    // then ends by itself within `timeoutMs`.
    std::optional<DWORD> close(DWORD timeoutMs);

private:
    void endForSure();

    std::wstring mainCaption_;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Waits until no copy of the program holds its single-instance mutex ("Muralissa" for
// wallchanger); false if one still does after `timeoutMs`.
bool waitForNoRunningCopy(DWORD timeoutMs, const wchar_t* mutexName = L"Muralissa");

}  // namespace e2e
