#pragma once
#include <string>

// The period setting in Set.ini and the logon autostart value under the machine's Run key.
namespace settings {

// "Timer" of section "userinfo", with `fallback` when the file or the key is missing.
std::string ReadPeriod(const std::string& iniPath, const std::string& fallback);
// Raises "Unable to write to %s".
void SavePeriod(const std::string& iniPath, const std::string& period);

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
