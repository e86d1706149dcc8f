#pragma once
#include <string>
#include <vector>

// Pieces of the updater's log lines that several steps share.

// A name of the system's code page (a file, a list), as the log shows it.
std::wstring wide(const std::string& ansi);

// A line for a step that failed, with the transfer's reason on a line of its own when it
// gave one (an untrusted certificate, say).
std::vector<std::wstring> withReason(const std::wstring& line, const std::string& failure);
