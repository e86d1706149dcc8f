#pragma once

// The updater's version: in its caption and on the first line of every run in its log file.
inline constexpr const wchar_t* kUpdaterVersion = L"1.3.2009.11.18";
