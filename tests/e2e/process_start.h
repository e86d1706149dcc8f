#pragma once
#include <windows.h>

#include <string>

namespace e2e {

// CreateProcessW for the tests' own starts. Now and then, on a machine busy with other
// suites, Wine loses a new process before its start-up is done and CreateProcess
// fails with ERROR_INTERNAL_ERROR, which Windows never gives for a program that is there;
// such a start is tried again (a few times) rather than failing the test. Every other
// error is returned at once, with GetLastError() set as CreateProcessW left it.
BOOL startProcess(const wchar_t* application, std::wstring& commandLine, BOOL inheritHandles, DWORD flags,
                  const wchar_t* workingFolder, STARTUPINFOW& startup, PROCESS_INFORMATION& process);

}  // namespace e2e
