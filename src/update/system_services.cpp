#include "update/system_services.h"

#include "update/Unit_Function.h"
#include "update/Unit_ping.h"

#include <shellapi.h>
#include <wininet.h>

bool SystemServices::networkOnline() { return IsNetworkOnline(); }

bool SystemServices::serverReachable(const std::string& url) {
    return InternetCheckConnectionA(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

bool SystemServices::downloadToFile(const std::string& url, const std::string& file) {
    return DownloadToFile(url, file);
}

bool SystemServices::hostToIp(const std::string& host, std::string& address) { return HostToIP(host, address); }

std::optional<std::string> SystemServices::ping(const std::string& address) {
    Tping echo;
    return echo.Ping(address);
}

void SystemServices::openWithExplorer(HWND owner, const std::string& parameter) {
    ShellExecuteA(owner, "open", "EXPLORER.EXE", parameter.c_str(), nullptr, SW_SHOWNORMAL);
}
