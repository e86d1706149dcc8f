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

bool ReadMoreFormats(const std::string& iniPath) {
    return winui::ProfileFile(iniPath).readString("userinfo", "MoreFormats", "0") == "1";
}

void SaveMoreFormats(const std::string& iniPath, bool on) {
    winui::ProfileFile profile(iniPath);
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
    reg.writeString(kRunValue, "\"" + executablePath + "\"");
}

void DeleteAutostart() {
    winui::Registry reg(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS);
    if (reg.openKey(kRunKey)) reg.deleteValue(kRunValue);
}

}  // namespace settings
