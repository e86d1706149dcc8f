#include "update/Unit_Function.h"

#include "core/http_transfer.h"
#include "core/update_urls.h"
#include "core/url.h"
#include "update/file_places.h"
#include "update/folder_checks.h"
#include "winui/file_stream.h"
#include "winui/handles.h"
#include "winui/internet_request.h"
#include "winui/text.h"
#include "winui/wininet_library.h"

#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

const char* const kAgent = "UtilMind HTTPGet";

// One list download on a thread of its own, so that the caller can stop waiting for a
// server that has gone silent. A transfer the caller gave up on removes its file when it
// ends.
struct ListTransfer {
    std::string url;
    std::string temporary;
    ListDownloadLimits limits;
    ListCaching caching;
    std::mutex lock;
    bool ended = false;
    ListDownload result;
    bool abandoned = false;
};

std::string tooLarge(const ListDownloadLimits& limits) { return "超过 " + std::to_string(limits.maxBytes) + " 字节"; }

// Fetches the list into the temporary file over WinINet, the way every other request of
// the updater goes: the system's proxy, TLS with its certificate checks, no redirect from
// TLS to plain HTTP, and for a fresh list past every cache. Only a 2xx answer is the list:
// an error page is not. The transfer stops at the size and time limits.
ListDownload fetchList(const ListTransfer& transfer) {
    const std::optional<core::HttpAddress> address = core::httpAddressOf(transfer.url);
    if (!address) return {.failure = "无效的地址 " + transfer.url};
    winui::InternetRequest request({.agent = kAgent,
                                    .address = *address,
                                    .fresh = transfer.caching == ListCaching::fresh,
                                    .connectTimeoutMs = transfer.limits.timeLimitMs,
                                    .receiveTimeoutMs = transfer.limits.timeLimitMs});
    if (std::optional<std::string> failure = request.send("")) return {.failure = *failure};
    const unsigned long status = request.status();
    if (status < 200 || status >= 300) return {.failure = "服务器回答 HTTP " + std::to_string(status)};
    const std::optional<std::int64_t> announced =
        core::parseContentLength(request.header(HTTP_QUERY_CONTENT_LENGTH).value_or(""));
    if (announced && *announced > transfer.limits.maxBytes) return {.failure = tooLarge(transfer.limits)};

    winui::KernelHandle file(CreateFileA(transfer.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {.failure = "无法写入 " + transfer.temporary};
    const ULONGLONG start = GetTickCount64();
    std::vector<char> buffer(64 * 1024);
    std::int64_t received = 0;
    for (;;) {
        std::string failure;
        const std::size_t got = request.read(buffer.data(), buffer.size(), failure);
        if (!failure.empty()) return {.failure = failure};
        if (got == 0) break;
        received += static_cast<std::int64_t>(got);
        if (received > transfer.limits.maxBytes) return {.failure = tooLarge(transfer.limits)};
        DWORD written = 0;
        if (!WriteFile(file.get(), buffer.data(), static_cast<DWORD>(got), &written, nullptr) || written != got)
            return {.failure = "无法写入 " + transfer.temporary};
        if (GetTickCount64() - start > transfer.limits.timeLimitMs) return {.failure = "超时"};
    }
    if (announced && received != *announced)
        return {.failure = "只收到 " + std::to_string(received) + " / " + std::to_string(*announced) + " 字节"};
    return {.fetched = true};
}

DWORD WINAPI listTransferMain(void* parameter) {
    const std::shared_ptr<ListTransfer> transfer = *static_cast<std::shared_ptr<ListTransfer>*>(parameter);
    delete static_cast<std::shared_ptr<ListTransfer>*>(parameter);
    const ListDownload result = fetchList(*transfer);
    std::lock_guard guard(transfer->lock);
    transfer->ended = true;
    transfer->result = result;
    if (transfer->abandoned) DeleteFileA(transfer->temporary.c_str());
    return 0;
}

// Runs the transfer into the temporary file; not fetched when it failed or outlasted its time.
ListDownload fetchWithin(const std::string& url, const std::string& temporary, const ListDownloadLimits& limits,
                         ListCaching caching) {
    auto transfer = std::make_shared<ListTransfer>();
    transfer->url = url;
    transfer->temporary = temporary;
    transfer->limits = limits;
    transfer->caching = caching;
    auto* handed = new std::shared_ptr<ListTransfer>(transfer);
    winui::KernelHandle thread(CreateThread(nullptr, 0, listTransferMain, handed, 0, nullptr));
    if (!thread) {
        delete handed;
        return {.failure = "无法启动下载线程"};
    }
    WaitForSingleObject(thread.get(), limits.timeLimitMs);
    std::lock_guard guard(transfer->lock);
    if (transfer->ended) return transfer->result;
    transfer->abandoned = true;
    return {.failure = "超时"};
}

}  // namespace

bool HostToIP(const std::string& host, std::string& address) {
    // The sockets library for the length of this lookup.
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    winui::ScopeGuard sockets([] { WSACleanup(); });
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
    const winui::WinInet* internet = winui::winInet();
    return internet && internet->InternetGetConnectedState(&flags, 0) != FALSE;
}

ListDownload DownloadToFile(const std::string& url, const std::string& file, const ListDownloadLimits& limits,
                            ListCaching caching) {
    // The transfer lands in a file of its own beside the target, which it replaces only
    // when whole: a failed or refused transfer must not cost the file that was there.
    const std::string folder = file.substr(0, file.find_last_of("\\/") + 1);
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "dl", 0, temporary))
        return {.failure = "无法建立临时文件"};
    ListDownload result = fetchWithin(url, temporary, limits, caching);
    if (result && !MoveFileExA(temporary, file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        result = {.failure = "无法替换 " + file};
    // A transfer still running removes its file itself when it ends.
    if (!result) DeleteFileA(temporary);
    return result;
}

namespace {

// The folder opened as itself and held without delete sharing while its entries go, so that
// it cannot be swapped for a link meanwhile; nothing when it is a link after all.
winui::KernelHandle holdFolderToEmpty(const std::string& folder) {
    winui::KernelHandle held(CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!held || !GetFileInformationByHandleEx(held.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsFolderLink(folder))
        return {};
    return held;
}

bool deleteEntry(const std::string& path);

bool deleteFolderContents(const std::string& folder) {
    const winui::KernelHandle held = holdFolderToEmpty(folder);
    if (!held) return false;
    WIN32_FIND_DATAA found;
    const winui::FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search) return false;
    bool all = true;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") all = deleteEntry(folder + "\\" + name) && all;
    } while (FindNextFileA(search.get(), &found));
    return all;
}

// A link or junction is deleted as itself, never entered: the shell's delete, and a walk
// that trusts the listing, empty the folder it leads to (Wine's shell at least).
bool deleteEntry(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (IsFolderLink(path)) return RemoveFolderLink(path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        const bool emptied = deleteFolderContents(path);
        return RemoveDirectoryA(path.c_str()) && emptied;
    }
    return DeleteFileAsItself(path);
}

}  // namespace

bool DeleteFolder(const std::string& path) { return deleteEntry(path); }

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

// A path as the system resolves it: made full, with "/" read as "\", "." and ".." parts
// and trailing dots and blanks taken out as when a file is opened, and short (8.3) names
// written long. A path that does not lead to a file stays in its full form.
std::wstring ResolvedPath(const std::wstring& path) {
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    if (full.empty()) return path;
    full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    std::wstring longForm(GetLongPathNameW(full.c_str(), nullptr, 0), L'\0');
    if (longForm.empty()) return full;
    longForm.resize(GetLongPathNameW(full.c_str(), longForm.data(), static_cast<DWORD>(longForm.size())));
    return longForm;
}
