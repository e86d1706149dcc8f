#pragma once
#include "core/wallpaper_geometry.h"

#include <string>

// The settings in Set.ini and the logon autostart value under the machine's Run key.
namespace settings {

// "Timer" of section "userinfo", with `fallback` when the file or the key is missing.
std::string ReadPeriod(const std::string& iniPath, const std::string& fallback);
// Raises "Unable to write to %s".
void SavePeriod(const std::string& iniPath, const std::string& period);

// "NoRepeat" of section "userinfo": "1" shows every picture once before any repeats;
// anything else, or no key, keeps the plain random draw.
bool ReadNoRepeat(const std::string& iniPath);
// Off is written only over a value already there, so that the file of a user who never
// turned it on stays as it was. Raises "Unable to write to %s".
void SaveNoRepeat(const std::string& iniPath, bool noRepeat);

// "PerMonitor" (a picture on every monitor, on when "1") and "FitMode" of section
// "userinfo": off and fill when the file or a key is missing.
struct MonitorSettings {
    bool perMonitor = false;
    core::FitMode fitMode = core::FitMode::fill;
};
MonitorSettings ReadMonitorSettings(const std::string& iniPath);
// A setting at its default is written only where the file already has the key. Raises
// "Unable to write to %s".
void SaveMonitorSettings(const std::string& iniPath, const MonitorSettings& monitorSettings);

// "MoreFormats" of section "userinfo": whether the scan converts PNG, WebP and GIF files
// too. Off unless the value is "1".
bool ReadMoreFormats(const std::string& iniPath);
// Off is written only over a value already there: a user who never turned it on keeps the
// file the period alone makes.
void SaveMoreFormats(const std::string& iniPath, bool on);

// The registered command line, or empty text when the key cannot be opened or the value
// is missing or empty. Raises "Invalid data type for 'Muralis'" for a value that is not text.
std::string ReadAutostart();
// Registers the quoted executable path; raises "Failed to set data for 'Muralis'".
void WriteAutostart(const std::string& executablePath);
// Deleting fails silently, as without the right to the key.
void DeleteAutostart();

}  // namespace settings
