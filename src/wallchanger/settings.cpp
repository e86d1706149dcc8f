/*
 * Reads and writes the settings as text in one section of an ini file, and the autostart command
 * line in the registry. The functions share no state: each builds its own file or registry object.
 * Switches are stored as "1" or "0", and a read counts only an exact "1" as on.
 */
#include "wallchanger/settings.h"

#include "winui/profile_file.h"
#include "winui/registry.h"

#include <windows.h>

namespace settings {

namespace {

const char* const kRunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kRunValue = "Muralis";

}  // namespace

std::string ReadPeriod(const std::string& iniPath, const std::string& fallback) {
    return winui::ProfileFile(iniPath).readString("userinfo", "Timer", fallback);
}

void SavePeriod(const std::string& iniPath, const std::string& period) {
    winui::ProfileFile(iniPath).writeString("userinfo", "Timer", period);
}

bool ReadNoRepeat(const std::string& iniPath) {
    return winui::ProfileFile(iniPath).readString("userinfo", "NoRepeat", "0") == "1";
}

void SaveNoRepeat(const std::string& iniPath, bool noRepeat) {
    winui::ProfileFile file(iniPath);
    // The empty fallback makes a missing key and an empty value look alike: saving false adds no
    // key, but turns a stored "1" into "0".
    if (noRepeat || !file.readString("userinfo", "NoRepeat", "").empty())
        file.writeString("userinfo", "NoRepeat", noRepeat ? "1" : "0");
}

MonitorSettings ReadMonitorSettings(const std::string& iniPath) {
    const winui::ProfileFile file(iniPath);
    return {.perMonitor = file.readString("userinfo", "PerMonitor", "0") == "1",
            .fitMode = core::fitModeFromText(file.readString("userinfo", "FitMode", "fill"))};
}

// A setting left at its default is written only over a value already there, so that a
// user who never touches the monitor settings keeps the settings file as it was.
void SaveMonitorSettings(const std::string& iniPath, const MonitorSettings& monitorSettings) {
    winui::ProfileFile file(iniPath);
    // The fallbacks passed below must match those in ReadMonitorSettings, because a default that
    // is not written has to read back as the same value.
    const auto save = [&file](const char* key, const std::string& value, const char* fallback) {
        if (value != fallback || !file.readString("userinfo", key, "").empty())
            file.writeString("userinfo", key, value);
    };
    save("PerMonitor", monitorSettings.perMonitor ? "1" : "0", "0");
    save("FitMode", std::string(core::fitModeText(monitorSettings.fitMode)), "fill");
}

bool ReadMoreFormats(const std::string& iniPath) {
    return winui::ProfileFile(iniPath).readString("userinfo", "MoreFormats", "0") == "1";
}

void SaveMoreFormats(const std::string& iniPath, bool on) {
    winui::ProfileFile profile(iniPath);
    // Off has to replace a stored "1", or the next read would still return true.
    if (on || !profile.readString("userinfo", "MoreFormats", "").empty())
        profile.writeString("userinfo", "MoreFormats", on ? "1" : "0");
}

std::string ReadAutostart() {
    winui::Registry reg(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS);
    reg.openKey(kRunKey);
    return reg.readString(kRunValue);
}

void WriteAutostart(const std::string& executablePath) {
    winui::Registry reg(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS);
    reg.openKey(kRunKey);
    // The quotes keep a path with spaces together as one program name when Windows runs the
    // command line.
    reg.writeString(kRunValue, "\"" + executablePath + "\"");
}

void DeleteAutostart() {
    winui::Registry reg(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS);
    if (reg.openKey(kRunKey)) reg.deleteValue(kRunValue);
}

}  // namespace settings
