#pragma once
#include "winui/handles.h"

#include <windows.h>

#include <optional>
#include <string>

// The updater's files, and the files it installs or removes, each reached as itself. On a
// machine with several users the program folder may be writable by users with fewer rights
// than the updater: a link (or junction) at a file's place, or a hard link there that
// shares the file with a name outside the folder, would have the updater write, replace or
// delete another account's file through it.

// Why a file's place is not taken as it stands.
enum class PlaceRefusal {
    link,           // a link or junction stands there
    severalNames,   // the file has other names (hard links), any of them perhaps outside
    otherLongName,  // the name is a short name that stands for a file of another name
};

// What keeps the updater from installing over or removing the file at `path`, listed under
// `listedName` (the bare name, any case): nothing when no file is there.
std::optional<PlaceRefusal> FilePlaceRefusal(const std::string& path, const std::string& listedName);

// Whether the file opened is reached at `path` as itself and by no other name: no link
// shows at the path or on the handle, the handle reached the place itself (its full path is
// the folder's and the name's), and the file has one name only.
bool IsSoleNameOf(HANDLE opened, const std::string& path);

// Deletes the file at `path` as itself: a link or junction as a link, a file with several
// names by this name only, a read-only file too unless it has other names. A link the system can reach only through its target (Wine) is
// left, and so is anything not reached at its place; true when it went.
bool DeleteFileAsItself(const std::string& path);

// Creates the file at `path` as a new one, for writing and without sharing: whatever stood
// at its name (a file, a name of a file with several, a link) is removed first as itself,
// never through it. Nothing, with the reason in GetLastError, when the place cannot be
// cleared or the file made; where the system can only reach a link through its target
// (Wine), the link stays and nothing is made.
winui::KernelHandle CreateFileAfresh(const std::string& path);
