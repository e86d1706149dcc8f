#pragma once
#include <windows.h>

// The 128-bit file ID class and its record came with Windows 8, so the headers keep them
// from a Windows 7 build; they are declared here by hand, and file_id_record_check.cpp
// holds them against the Windows 8 headers' own in every build.
inline constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

struct FileIdRecord {
    ULONGLONG volumeSerialNumber;
    FILE_ID_128 fileId;
};
