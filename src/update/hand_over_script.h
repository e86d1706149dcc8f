#pragma once
#include "core/hand_over_scripts.h"

#include <string>

// Leaving a batch script behind in the updater's folder to act after the updater ends.

// Writes the script to `appPath` + "\" + its name, replacing any file of that name, and
// gives that path. `appPath` already ends with "\", so the path holds a doubled separator,
// which the system reads as one. Raises the framework's file error when the file cannot
// be written.
std::string writeHandOverScript(const std::string& appPath, const core::HandOverScript& script);

