#include "update/Unit_Function.h"

#include "core/update_urls.h"
#include "core/url.h"
#include "winui/file_stream.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <iterator>
#include <new>

namespace {

// Watches the server's answer to a URLDownloadToFileA transfer. The moniker would store
// an error page such as a 404 as the file and report success; this callback cuts the
// transfer off at any answer outside 2xx, so no such page is taken for the file, at a
// redirect from TLS to plain HTTP, and at the limits of a list download. For a fresh list
// it asks the moniker to pass by the local cache and every cache on the way to ask the
// server. An answer from the local cache reaches no callback and counts as it always did.
class HttpAnswerWatch final : public IBindStatusCallback, public IHttpNegotiate, public IServiceProvider {
public:
    HttpAnswerWatch(const std::string& url, const ListDownloadLimits& limits, ListCaching caching)
        : limits_(limits), caching_(caching), start_(GetTickCount64()), address_(core::httpAddressOf(url)) {}

    bool refusedAnswer() const { return !refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IBindStatusCallback) {
            *object = static_cast<IBindStatusCallback*>(this);
        } else if (riid == IID_IHttpNegotiate) {
            *object = static_cast<IHttpNegotiate*>(this);
        } else if (riid == IID_IServiceProvider) {
            *object = static_cast<IServiceProvider*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The moniker may hold the watch past the call, so it lives as long as its references.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE QueryService(REFGUID, REFIID riid, void** object) override {
        return QueryInterface(riid, object);
    }

    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) override {
        if (!additionalHeaders) return S_OK;
        *additionalHeaders = nullptr;
        if (caching_ == ListCaching::fresh) {
            static const wchar_t kFresh[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
            // The moniker frees the lines it is handed with the task allocator.
            auto* lines = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof kFresh));
            if (!lines) return E_OUTOFMEMORY;
            std::copy(std::begin(kFresh), std::end(kFresh), lines);
            *additionalHeaders = lines;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD code, LPCWSTR, LPCWSTR, LPWSTR* additionalHeaders) override {
        if (additionalHeaders) *additionalHeaders = nullptr;
        if (code >= 200 && code < 300) return S_OK;
        refuse("服务器回答 HTTP " + std::to_string(code));
        return E_ABORT;
    }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* binding) override {
        if (binding) binding->AddRef();
        if (binding_) binding_->Release();
        binding_ = binding;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    // The moniker reports progress between the pieces it reads (under Wine not at all
    // while a server without a length never pauses: the caller's time limit ends that).
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) override {
        if (status == BINDSTATUS_REDIRECTING && text) {
            const std::string location = winui::utf8FromWide(text);
            std::optional<core::HttpAddress> target =
                address_ ? core::redirectTarget(*address_, location) : std::nullopt;
            if (!target) return abort("拒绝转向非 HTTPS 地址 " + location);
            address_ = target;
        }
        if (progress > limits_.maxBytes || progressMax > limits_.maxBytes)
            return abort("超过 " + std::to_string(limits_.maxBytes) + " 字节");
        if (GetTickCount64() - start_ > limits_.timeLimitMs) return abort("超时");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override {
        if (binding_) binding_->Release();
        binding_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO*) override {
        if (flags && caching_ == ListCaching::fresh)
            *flags |= BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_PRAGMA_NO_CACHE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

private:
    ~HttpAnswerWatch() {
        if (binding_) binding_->Release();
    }

    void refuse(std::string reason) {
        if (refusal_.empty()) refusal_ = std::move(reason);
    }
    HRESULT abort(std::string reason) {
        refuse(std::move(reason));
        if (binding_) binding_->Abort();
        return E_ABORT;
    }

    std::atomic<ULONG> references_{1};
    const ListDownloadLimits limits_;
    const ListCaching caching_;
    const ULONGLONG start_;
    // Where the transfer is: the address asked for, then where each redirect led.
    std::optional<core::HttpAddress> address_;
    IBinding* binding_ = nullptr;
    std::string refusal_;
};

// The log's words for a failed URL download.
std::string downloadFailure(HRESULT result) {
    switch (result) {
    case INET_E_INVALID_CERTIFICATE:
        return "服务器证书不受信任";
    case INET_E_SECURITY_PROBLEM:
        return "安全连接(TLS)失败";
    case INET_E_CANNOT_CONNECT:
        return "无法连接到服务器";
    case INET_E_RESOURCE_NOT_FOUND:
        return "找不到服务器或文件";
    case INET_E_REDIRECT_FAILED:
        return "无法转向";
    default:
        char text[32];
        std::snprintf(text, sizeof text, "错误 0x%08lX", static_cast<unsigned long>(result));
        return text;
    }
}

// One list download on a thread of its own, so that the caller can stop waiting for a
// server that has gone silent (no callback comes then). A transfer the caller gave up on
// removes its file when it ends.
struct ListTransfer {
    std::string url;
    std::string temporary;
    HttpAnswerWatch* watch = nullptr;
    std::mutex lock;
    bool ended = false;
    ListDownload result;
    bool abandoned = false;
};

DWORD WINAPI listTransferMain(void* parameter) {
    const std::shared_ptr<ListTransfer> transfer = *static_cast<std::shared_ptr<ListTransfer>*>(parameter);
    delete static_cast<std::shared_ptr<ListTransfer>*>(parameter);
    ListDownload result{.failure = "无法初始化 COM"};
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        HttpAnswerWatch* watch = transfer->watch;
        const HRESULT answer =
            URLDownloadToFileA(nullptr, transfer->url.c_str(), transfer->temporary.c_str(), 0, watch);
        result.fetched = answer == S_OK && !watch->refusedAnswer();
        result.failure = result.fetched ? "" : watch->refusedAnswer() ? watch->refusal() : downloadFailure(answer);
        CoUninitialize();
    }
    std::lock_guard guard(transfer->lock);
    transfer->ended = true;
    transfer->result = result;
    if (transfer->abandoned) DeleteFileA(transfer->temporary.c_str());
    return 0;
}

// Runs the transfer into the temporary file; not fetched when it failed or outlasted its time.
ListDownload fetchWithin(const std::string& url, const std::string& temporary, const ListDownloadLimits& limits,
                         ListCaching caching) {
    auto transfer = std::shared_ptr<ListTransfer>(
        new ListTransfer{url, temporary, new HttpAnswerWatch(url, limits, caching)},
                                                  [](ListTransfer* ended) {
                                                      ended->watch->Release();
                                                      delete ended;
                                                  });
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
    return InternetGetConnectedState(&flags, 0) != FALSE;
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
