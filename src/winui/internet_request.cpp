/*
 * Carries out HTTP requests over WinINet, follows their redirects, and turns failures into log
 * text. WinINet handles form a chain of session, connection and request: a send opens whichever is
 * missing, a redirect drops the last two, and close() drops all three. The handles and the closed
 * flag are shared with a thread that may call close(), so they change only under the lock, while
 * calls that wait for the server run outside it. The header, status and body calls work on the
 * request left by the latest send.
 */
#include "winui/internet_request.h"

#include "winui/text.h"
#include "winui/wininet_library.h"

#include <algorithm>

namespace winui {

namespace {

// A zero leaves the system's value in force. The receive timeout serves for sending as well.
void setTimeouts(HINTERNET handle, const InternetRequestArgs& args) {
    DWORD connect = args.connectTimeoutMs;
    DWORD receive = args.receiveTimeoutMs;
    if (connect) winInet()->InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    if (receive) {
        winInet()->InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
        winInet()->InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &receive, sizeof receive);
    }
}

const char* const kStopped = "传输已停止";

// Other 3xx codes, such as 304, count as final answers and go back to the caller.
bool isRedirect(unsigned long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the system found wrong with a server's certificate, or with the TLS connection.
const char* tlsMessage(DWORD code) {
    switch (code) {
    case ERROR_INTERNET_INVALID_CA:
        return "服务器证书不受信任(颁发机构不受信任)";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return "服务器证书不受信任(证书与服务器名称不符)";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return "服务器证书不受信任(证书已过期或尚未生效)";
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return "服务器证书不受信任(证书已被吊销)";
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
        // Wine gives this one for a certificate from an authority it does not trust too.
        return "服务器证书不受信任(无法验证证书)";
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_INVALID_CERT:
        return "服务器证书不受信任(证书无效)";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return "安全连接(TLS)失败";
    // The null result matters beyond the text: isTlsFailure() takes any code with a message here
    // as a TLS refusal, so a case added to this switch also changes what serverAnswers() reports.
    default:
        return nullptr;
    }
}

// The log's words for what a server or the network most often does to a transfer.
const char* commonInternetMessage(DWORD code) {
    switch (code) {
    case ERROR_INTERNET_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine gives for a read that timed out
        return "连接超时";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return "无法连接到服务器";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return "无法解析服务器名称";
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case WSAECONNABORTED:
        return "连接已中断";
    case ERROR_INTERNET_CONNECTION_RESET:
    case WSAECONNRESET:
        return "连接被服务器重置";
    default:
        return tlsMessage(code);
    }
}

}  // namespace

// No handle is opened until the first send.
InternetRequest::InternetRequest(InternetRequestArgs args) : args_(std::move(args)) {}

InternetRequest::~InternetRequest() { close(); }

std::optional<std::string> InternetRequest::send(const std::string& extraHeaders) {
    const std::string headers =
        args_.fresh ? "Cache-Control: no-cache\r\nPragma: no-cache\r\n" + extraHeaders : extraHeaders;
    failureCode_ = 0;
    // Each pass sends one request. With kMaxRedirects at 5, redirects 0 to 4 are followed and a
    // sixth answer that still redirects ends in failure, so at most six requests go out.
    for (int redirects = 0;; ++redirects) {
        if (std::optional<std::string> failure = sendOnce(headers)) return failure;
        if (!isRedirect(status())) return std::nullopt;
        const std::string from = core::urlOf(args_.address);
        if (redirects == kMaxRedirects) return "转向次数过多: " + from;
        std::optional<std::string> location = header(HTTP_QUERY_LOCATION);
        if (!location) return std::nullopt;  // a redirect that leads nowhere is the answer itself
        std::optional<core::HttpAddress> target = core::redirectTarget(args_.address, *location);
        if (!target) {
            // The open request is left alone on this path, so status() still gives the redirect's
            // code, which serverAnswers() relies on.
            if (args_.address.secure) return "拒绝从 " + from + " 转向非 HTTPS 地址 " + *location;
            return "无法转向 " + *location;
        }
        // A connection handle is tied to one host and port, so it goes along with its request and
        // the next pass opens a new one; the session is kept. The new address stays in args_, so a
        // later send() starts from there.
        std::lock_guard guard(lock_);
        closeRequestLocked();
        if (connection_) winInet()->InternetCloseHandle(connection_);
        connection_ = nullptr;
        args_.address = *target;
    }
}

std::optional<std::string> InternetRequest::sendOnce(const std::string& headers) {
    const core::HttpAddress& address = args_.address;
    const std::string where = core::urlOf(address);
    HINTERNET request = nullptr;
    // Every other call is made on a handle this one opened.
    if (!winInet()) return "无法加载 wininet.dll";
    {
        std::lock_guard guard(lock_);
        // A close() that came before this send, or between two redirects, is final: without this
        // test the handles would be opened again.
        if (closed_) return kStopped;
        closeRequestLocked();
        if (!session_) {
            session_ =
                winInet()->InternetOpenA(args_.agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
            if (!session_) return "无法打开网络会话: " + internetMessage(GetLastError());
            // Some systems take the connect timeout from the session, others from the request.
            setTimeouts(session_, args_);
        }
        if (!connection_) {
            connection_ = winInet()->InternetConnectA(session_, address.host.c_str(), address.port, nullptr,
                                                      nullptr, INTERNET_SERVICE_HTTP, 0, 0);
            if (!connection_) return "无法获取 " + where + ": " + internetMessage(GetLastError());
        }
        const char* acceptTypes[] = {"*/*", nullptr};
        // WinINet would otherwise follow redirects by itself, and send() could not check their
        // targets.
        DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (args_.reload) flags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
        if (address.secure) flags |= INTERNET_FLAG_SECURE;
        request_ = winInet()->HttpOpenRequestA(connection_, args_.method.c_str(), address.object.c_str(),
                                               "HTTP/1.1", nullptr, acceptTypes, flags, 0);
        if (!request_) return "无法获取 " + where + ": " + internetMessage(GetLastError());
        setTimeouts(request_, args_);
        // The local copy is what the unlocked call below uses, since close() may set request_ to
        // null meanwhile.
        request = request_;
    }
    // Outside the lock: this call waits for the server, and close() must be able to come in.
    BOOL sent = winInet()->HttpSendRequestA(request, headers.empty() ? nullptr : headers.c_str(),
                                            static_cast<DWORD>(headers.size()), nullptr, 0);
    if (!sent) {
        // The code is saved before anything else can overwrite it. Failures to open a handle do
        // not set it, so failureCode() stays 0 for them.
        failureCode_ = GetLastError();
        return "无法获取 " + where + ": " + internetMessage(failureCode_);
    }
    return std::nullopt;
}

std::optional<std::string> InternetRequest::header(DWORD query) const {
    HINTERNET request = currentRequest();
    if (!request) return std::nullopt;
    std::string value(256, '\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(value.size());
        if (winInet()->HttpQueryInfoA(request, query, value.data(), &size, nullptr)) {
            value.resize(size);
            return value;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        // On ERROR_INSUFFICIENT_BUFFER size holds the bytes needed: a value needing 300 makes the
        // buffer 301 and the query is repeated. On success size is the length without the
        // terminator, so the resize above trims the string.
        value.resize(size + 1);
    }
}

unsigned long InternetRequest::status() const {
    HINTERNET request = currentRequest();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!request || !winInet()->HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                               &size, nullptr))
        return 0;
    // A real answer never has status 0, so 0 can stand for no answer.
    return status;
}

std::size_t InternetRequest::read(void* buffer, std::size_t size, std::string& failure) {
    HINTERNET request = currentRequest();
    if (!request) {
        failure = kStopped;
        return 0;
    }
    DWORD available = 0;
    // Waits until some bytes are there and reports how many; success with 0 means the end of the
    // body. With 300 available and a size of 1025, the read below asks for 300 and need not wait
    // for more.
    if (!winInet()->InternetQueryDataAvailable(request, &available, 0, 0)) {
        failure = internetMessage(GetLastError());
        return 0;
    }
    DWORD got = 0;
    if (available &&
        !winInet()->InternetReadFile(request, buffer, std::min(static_cast<DWORD>(size), available), &got)) {
        failure = internetMessage(GetLastError());
        return 0;
    }
    return got;
}

void InternetRequest::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    closeRequestLocked();
    // Closing the session is what stops a call that is still waiting for the server.
    for (HINTERNET* handle : {&connection_, &session_}) {
        if (*handle) winInet()->InternetCloseHandle(*handle);
        *handle = nullptr;
    }
}

HINTERNET InternetRequest::currentRequest() const {
    std::lock_guard guard(lock_);
    return request_;
}

// The caller must hold lock_; the mutex is not recursive, so taking it here would deadlock.
void InternetRequest::closeRequestLocked() {
    if (request_) winInet()->InternetCloseHandle(request_);
    request_ = nullptr;
}

bool isTlsFailure(DWORD code) { return tlsMessage(code) != nullptr; }

bool serverAnswers(const std::string& url, const std::string& agent, std::uint32_t timeoutMs, std::string& failure) {
    std::optional<core::HttpAddress> address = core::httpAddressOf(url);
    if (!address) {
        failure = "地址无效";
        return false;
    }
    InternetRequest request({.agent = agent,
                             .address = *address,
                             .method = "HEAD",
                             .fresh = true,
                             .connectTimeoutMs = timeoutMs,
                             .receiveTimeoutMs = timeoutMs});
    const std::optional<std::string> sendFailure = request.send("");
    // Tested before the status, because a failed TLS handshake leaves no status to read.
    if (sendFailure && isTlsFailure(request.failureCode())) return true;
    // A redirect refused after the server's answer leaves that answer here.
    const unsigned long status = request.status();
    if (status != 0 && status != 502 && status != 503 && status != 504) return true;
    // The bare reason: the caller names the address.
    if (status != 0) {
        failure = "HTTP " + std::to_string(status);
    } else if (request.failureCode() != 0) {
        failure = internetMessage(request.failureCode());
    } else {
        // Reached when no system code was recorded, for instance when wininet.dll could not be
        // loaded; the text from send() is then the best reason there is.
        failure = sendFailure.value_or("没有应答");
    }
    return false;
}

std::string internetMessage(DWORD code) {
    if (const char* common = commonInternetMessage(code)) return common;
    wchar_t* buffer = nullptr;
    // The 12xxx texts live in wininet.dll, the others in the system's table. The system allocates
    // the buffer, hence the address of the pointer and the LocalFree. If no text is found, n is 0
    // and buffer stays null, which ends in "error 12999" for code 12999.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                             nullptr);
    std::wstring text(buffer ? buffer : L"", n);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return utf8FromWide(text);
}

}  // namespace winui
