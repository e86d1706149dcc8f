#include "update/Unit_Function.h"

#include "core/update_urls.h"
#include "winui/file_stream.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <cstdio>

namespace {

// The sockets library for the length of one lookup.
class SocketsInUse {
public:
    SocketsInUse() {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
    ~SocketsInUse() { WSACleanup(); }
    SocketsInUse(const SocketsInUse&) = delete;
    SocketsInUse& operator=(const SocketsInUse&) = delete;
};

}  // namespace

bool HostToIP(const std::string& host, std::string& address) {
    SocketsInUse sockets;
    std::optional<std::string> name = core::hostLookupName(host, winui::systemLeadBytes());
    if (!name) return false;
    hostent* entry = gethostbyname(name->c_str());
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    address = text;
    return true;
}

bool IsNetworkOnline() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

bool DownloadToFile(const std::string& url, const std::string& file) {
    try {
        return URLDownloadToFileA(nullptr, url.c_str(), file.c_str(), 0, nullptr) == S_OK;
    } catch (...) {
        return false;
    }
}

bool DeleteFolder(const std::string& path) {
    // A list of one source path: the string's own terminator and one more NUL end it.
    const std::string from = path + '\0';
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.pTo = "";
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return SHFileOperationA(&operation) == 0;
}

std::int64_t GetFileSizeByName(const std::string& name) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return -1;
    // The search takes every kind of entry, folders included, as the attribute mask 63 of
    // a directory search would.
    WIN32_FIND_DATAA found;
    winui::FindHandle search(FindFirstFileA(full, &found));
    if (!search) return -1;
    return static_cast<std::int64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
}

std::optional<core::Sha256Digest> GetFileSha256ByName(const std::string& name) {
    try {
        winui::FileSource source(name);
        return core::sha256Of(source);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
