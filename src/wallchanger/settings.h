#pragma once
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

// The registered command line, or empty text when the key cannot be opened or the value
// is missing or empty. Raises "Invalid data type for 'Muralis'" for a value that is not text.
std::string ReadAutostart();
// Registers the quoted executable path; raises "Failed to set data for 'Muralis'".
void WriteAutostart(const std::string& executablePath);
// Deleting fails silently, as without the right to the key.
void DeleteAutostart();

}  // namespace settings
