#pragma once
#include <string>

// Makes the folder the updater downloads into, or takes it as found when it is a real
// folder. A link or junction in its place is removed as a link, never followed, so nothing
// is written to or deleted from the folder it leads to; the folder is then made afresh.
// True when `folder` is a real folder afterwards. Where the system can only reach a link
// through its target (Wine), the link stays and the answer is false.
bool MakeDownloadFolder(const std::string& folder);

// Whether a folder, and neither a link nor a junction, is there.
bool IsRealFolder(const std::string& folder);
