#pragma once
#include <windows.h>
#include <restartmanager.h>

#include <optional>
#include <string>
#include <vector>

// A process that holds a file open, as the system's Restart Manager names it: its image's
// file name and its process number.
struct FileHolder {
    std::wstring name;
    DWORD processId = 0;

    bool operator==(const FileHolder&) const = default;
};

// The holder the Restart Manager reports, named by its image's file name, or by the name
// the Restart Manager gives where the process cannot be opened or its image read. Nothing
// when the process with that number started at another time than the holder did: the
// holder has ended since and the number belongs to another program.
std::optional<FileHolder> HolderOf(const RM_PROCESS_INFO& info);

// The processes that hold the file, asked of the Restart Manager (RmStartSession,
// RmRegisterResources, RmGetList from "rstrtmgr.dll" of the system folder); none where it
// cannot be had or gives nothing, as under Wine. Nothing is ended.
std::vector<FileHolder> FileHolders(const std::string& file);

// The line of a file the install stage could not move: the processes holding it named,
// "-->data.pak无法替换: 被 editor.exe(进程 4321) 占用", or the plain line when none is known.
std::wstring moveFailureLine(const std::wstring& name, const std::vector<FileHolder>& holders);
