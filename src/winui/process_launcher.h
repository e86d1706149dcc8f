#pragma once
#include "winui/handles.h"

#include <windows.h>

#include <string>

namespace winui {

// How to start one program. Written with named fields at the call:
//   startProcess({.commandLine = "\"C:\\app\\x.exe\" -y", .showState = SW_HIDE});
struct ProcessStartArgs {
    // The program's path in quotation marks, then its arguments; ANSI text. Without an
    // `application` the program is found from this line alone, so a path with blanks
    // must be quoted.
    std::string commandLine;
    // The full path of the program to start; empty: the first part of the command line.
    std::string application;
    // The working folder of the new process; empty: the starter's own.
    std::string folder;
    // How its first window shows (SW_SHOW, SW_HIDE, ...).
    WORD showState = SW_SHOWNORMAL;
    // Creation flags (CREATE_NO_WINDOW, ...).
    DWORD flags = 0;
};

// A process this program started. It owns the process handle and closes it when it goes;
// letting it go never ends the process.
class StartedProcess {
public:
    StartedProcess() = default;
    StartedProcess(KernelHandle process, DWORD id) : process_(std::move(process)), id_(id) {}

    explicit operator bool() const { return process_.valid(); }
    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    // Whether the process has ended within `timeoutMs`.
    bool waitForExit(DWORD timeoutMs) const;

private:
    KernelHandle process_;
    DWORD id_ = 0;
};

// Starts the program without waiting for it. An empty StartedProcess when the system
// refuses the start; GetLastError() then says why.
StartedProcess startProcess(const ProcessStartArgs& args);

// Starts the batch script at `scriptPath` (a full path) the documented way: "cmd.exe" of the
// system folder is the application, its command line core::scriptCommandLine with the
// script's bare name, and the script's folder its working folder.
StartedProcess startScript(const std::string& scriptPath, WORD showState);

}  // namespace winui
