/*
 * Starts a process for the tests, repeating the start only after one particular error and leaving
 * the new handles for the caller to close.
 */
#include "process_start.h"

#include <cstdio>

namespace e2e {

BOOL startProcess(const wchar_t* application, std::wstring& commandLine, BOOL inheritHandles, DWORD flags,
                  const wchar_t* workingFolder, STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    const int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(application, commandLine.data(), nullptr, nullptr, inheritHandles, flags, nullptr,
                           workingFolder, &startup, &process))
            return TRUE;
        const DWORD error = GetLastError();
        // The third failure returns without a pause, so the pauses add at most 400 ms.
        if (error != ERROR_INTERNAL_ERROR || attempt == attempts) return FALSE;
        std::fprintf(stderr, "e2e: Wine lost a new process before it ran (%ls); starting it again\n",
                     commandLine.c_str());
        Sleep(200);
    }
}

}  // namespace e2e
