#pragma once
#include <string>

// The checks the install stage, the recovery at start and the download folder make of a
// folder before they trust it: whether a link stands in a place, removing one as itself,
// and whether this account may write there at all.

// Whether a link or junction (any reparse point) stands at `path`.
bool IsFolderLink(const std::string& path);

// Deletes the link at `path` itself, never what it leads to; true when it went. Where the
// system can only reach a link through its target (Wine), the link stays.
bool RemoveFolderLink(const std::string& path);

// Whether the system refuses this account a new file in the folder for want of rights
// (access denied or write-protected), tried with a file of a fresh name that is deleted
// again at once.
bool FolderWriteRefused(const std::string& folder);
