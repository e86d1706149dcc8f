#pragma once
#include "core/hand_over_scripts.h"

#include <string>

// Leaving a batch script behind in the updater's folder to act after the updater ends.

// Writes the script to `appPath` + "\" + its name, as a new file after whatever stood at
// that name has gone as itself (a link there is never written through), and gives that
// path. `appPath` already ends with "\", so the path holds a doubled separator,
// which the system reads as one. Raises the framework's file error when the file cannot
// be written.
std::string writeHandOverScript(const std::string& appPath, const core::HandOverScript& script);

// Writes the next updater's bytes as "update.new" in `appPath` (with its trailing "\"), made
// afresh like the scripts, and flushes them to disk, for "Up_Update.bat" to move over
// "update.exe": a power cut after the move must not leave an updater that was never
// written. Raises the framework's file error when the file cannot be written whole.
void writeNextUpdater(const std::string& appPath, const std::string& bytes);
