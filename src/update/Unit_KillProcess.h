#pragma once
#include <windows.h>

#include <string>

// Stopping the programs whose files the updater is about to replace.

// Requests the end of every process that runs from an executable of this name, compared
// up to the case of ASCII letters, in snapshot order; the updater's own process is never
// among them. Nonzero when the request for the last matching process succeeded, 0 when
// none matched or that request failed. The processes may still be ending on return. An
// empty name stops nothing.
int KillTask(const std::string& exeName);

// Enables or disables one privilege of the token; true when the system reports no error,
// so a token that lacks the privilege gives false.
bool SetPrivilege(HANDLE token, const std::string& privilege, bool enable);

// Enables the debug privilege of the updater's own process for the rest of its life, so
// that the processes of other accounts can be opened; false where the account lacks it.
bool EnableDebugPrivilege();
