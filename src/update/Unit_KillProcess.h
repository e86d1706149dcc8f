#pragma once
#include <windows.h>

#include <string>

// Stopping the programs whose files the updater is about to replace.

// How long the updater waits for each process it asked to end.
inline constexpr DWORD ProcessEndWaitMs = 5000;

// Requests the end of every process that runs from an executable of this name, compared
// up to the case of ASCII letters, in snapshot order, and waits for each to be gone (at
// most ProcessEndWaitMs each); the updater's own process is never among them. Nonzero
// when the request for the last matching process succeeded, 0 when none matched or that
// request failed. An empty name stops nothing. The name matches programs of other folders
// and other users alike: the updater itself uses KillTaskAt.
int KillTask(const std::string& exeName);

// How the end of a terminated process is waited for: the system's wait on its handle.
// Tests stand in for it, since Wine has ended a process before TerminateProcess returns.
using ProcessEndWait = DWORD(WINAPI*)(HANDLE process, DWORD milliseconds);

// Requests the end of every process whose image is the file at this path and waits for
// each to be gone (at most ProcessEndWaitMs each); the updater's own process is never
// among them. Both paths are compared as the system resolves them (full, long names,
// "/" as "\", "." and ".." parts, trailing dots and blanks), up to letter case, so a
// program of the same name in another folder lives on. Gives how many processes ended
// within their wait; an empty path stops nothing.
int KillTaskAt(const std::string& imageFile, ProcessEndWait wait = WaitForSingleObject);

// Enables or disables one privilege of the token; true when the system reports no error,
// so a token that lacks the privilege gives false.
bool SetPrivilege(HANDLE token, const std::string& privilege, bool enable);

// Enables the debug privilege of the updater's own process for the rest of its life, so
// that the processes of other accounts can be opened; false where the account lacks it.
bool EnableDebugPrivilege();
