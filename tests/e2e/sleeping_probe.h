/*
 * Starts a child process for a test and keeps its process handle for the object's life, so that
 * the test can poll the child and the destructor can end it.
 */
#pragma once
#include "process_start.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace e2e {

// A task probe started with "sleep" (it runs 30 s), ended at the latest with the test.
class SleepingProbe {
public:
    explicit SleepingProbe(const std::filesystem::path& executable) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        std::wstring line = L"\"" + executable.wstring() + L"\" sleep";
        if (startProcess(nullptr, line, FALSE, DETACHED_PROCESS, executable.parent_path().c_str(), startup, started)) {
            // Closing the thread handle does not end the thread; only the process handle is needed
            // later.
            CloseHandle(started.hThread);
            process_ = started.hProcess;
        }
    }
    ~SleepingProbe() {
        if (!process_) return;
        if (running()) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    SleepingProbe(const SleepingProbe&) = delete;
    SleepingProbe& operator=(const SleepingProbe&) = delete;

    bool started() const { return process_ != nullptr; }
    // A zero wait returns at once: a timeout means the process has not ended. With a null handle
    // the wait fails, which also gives false.
    bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

private:
    HANDLE process_ = nullptr;
};

}  // namespace e2e
