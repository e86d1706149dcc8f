/*
 * Owns one started program from launch to exit and finds its main window by process id, class and
 * caption. The constructor keeps the process handle, on which all waiting and ending rely. The
 * destructor asks the program to close, terminates it if it stays, and only then releases the
 * handle.
 */
#include "running_program.h"

#include "polling.h"
#include "process_start.h"
#include "window_probe.h"

#include <stdexcept>
#include <string>

namespace e2e {

namespace {

const wchar_t* const kMainFormClass = L"WinUiForm";

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& executable, const std::filesystem::path& workingFolder,
                               std::wstring mainCaption)
    : mainCaption_(std::move(mainCaption)) {
    std::wstring commandLine = L"\"" + executable.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!startProcess(executable.c_str(), commandLine, FALSE, 0, workingFolder.c_str(), startup, process))
        throw std::runtime_error("cannot start the program, error " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
}

RunningProgram::~RunningProgram() {
    endForSure();
    CloseHandle(process_);
}

bool RunningProgram::running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> RunningProgram::waitForExit(DWORD timeoutMs) const {
    // The wait decides whether the program has ended, because the exit code of a running process
    // reads as 259, which a program could also return.
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

HWND RunningProgram::mainWindow() const { return findTopLevelWindow(id_, kMainFormClass, mainCaption_); }

HWND RunningProgram::waitForMainWindow(DWORD timeoutMs) const {
    HWND window = nullptr;
    // Also stops when the program exits, so a start that fails early does not use up the whole
    // timeout; the result is then normally null.
    waitUntil(milliseconds(timeoutMs), [&] { return (window = mainWindow()) != nullptr || !running(); });
    return window;
}

std::optional<DWORD> RunningProgram::close(DWORD timeoutMs) {
    if (HWND window = mainWindow()) PostMessageW(window, WM_CLOSE, 0, 0);
    return waitForExit(timeoutMs);
}

void RunningProgram::endForSure() {
    if (!running()) return;
    // Tests whether an exit code came back, not its value, so exit code 0 counts as ended too.
    if (close(5000)) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
}

bool waitForNoRunningCopy(DWORD timeoutMs, const wchar_t* mutexName) {
    return waitUntil(
        milliseconds(timeoutMs),
        [mutexName] {
            // A named mutex lives while any handle to it is open. The probe closes its own handle
            // at once, or it would keep the name alive itself.
            HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName);
            if (!mutex) return true;
            CloseHandle(mutex);
            return false;
        },
        milliseconds(200));
}

}  // namespace e2e
