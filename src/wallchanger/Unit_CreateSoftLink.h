#pragma once
#include <string>

// The path stored under `name` in the user's Shell Folders key, followed by "\"; empty when
// the key cannot be opened.
std::string GetShellFolder(const std::string& name);

// Writes a shell link; false when the shell link object or its file interface is missing,
// or the link file could not be saved.
bool CreateShortcut(const std::string& target, const std::string& linkFile, const std::string& description);

// "Muralshift.lnk" on the desktop, pointing at this program; a message when it cannot be made.
void CreateDesktopShortcut();
