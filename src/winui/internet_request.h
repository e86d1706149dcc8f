#pragma once
#include "core/url.h"

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace winui {

struct InternetRequestArgs {
    std::string agent;
    core::HttpAddress address;
    std::string method = "GET";
    // Bypasses the local Internet cache: the answer comes from the server and is not kept.
    bool reload = true;
    // Asks every cache on the way (a proxy's too) for the server's answer of this moment
    // ("Cache-Control: no-cache", "Pragma: no-cache"): for texts that change under the
    // same address, such as the lists of a release published twice in a day.
    bool fresh = false;
    std::uint32_t connectTimeoutMs = 0;
    std::uint32_t receiveTimeoutMs = 0;
};

// HTTP/1.1 requests for one address over WinINet, plain or over TLS with the system's
// certificate checks, through the system's configured proxy (TLS as a CONNECT tunnel).
// Redirects are followed here, not by WinINet, so that none leads from TLS to plain HTTP.
// Each send replaces the request before it. Every call but close() belongs to one thread;
// close() may come from any thread, to end a conversation that is no longer wanted.
class InternetRequest {
public:
    explicit InternetRequest(InternetRequestArgs args);
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;
    ~InternetRequest();

    // Sends the request with the extra header lines (each ending in CR LF, or empty), and
    // again to where a redirect leads, with the same lines; the reason when no answer came.
    std::optional<std::string> send(const std::string& extraHeaders);

    // The system's code of the last send that failed (0: none, or no system code).
    DWORD failureCode() const { return failureCode_; }

    // Where the last request went: the address asked for, or where redirects led.
    const core::HttpAddress& address() const { return args_.address; }

    // A header of the answer (HTTP_QUERY_CONTENT_LENGTH, ...); none when it is absent or
    // no answer came.
    std::optional<std::string> header(DWORD query) const;
    unsigned long status() const;

    // Reads what has arrived of the body, up to `size` bytes, waiting only while nothing
    // has (a read of the whole size would wait for the last of a slow server's bytes); 0
    // at its end, or when the connection broke off, in which case `failure` says why.
    std::size_t read(void* buffer, std::size_t size, std::string& failure);

    void close();

    static constexpr int kMaxRedirects = 5;

private:
    std::optional<std::string> sendOnce(const std::string& headers);
    HINTERNET currentRequest() const;
    void closeRequestLocked();

    InternetRequestArgs args_;
    mutable std::mutex lock_;
    bool closed_ = false;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    DWORD failureCode_ = 0;
};

// Whether the code is the system's refusal of a server's certificate or of the TLS
// connection: the server answered, but is not to be trusted.
bool isTlsFailure(DWORD code);

// Whether the server of the address answers an HTTP request (HEAD) now, asked like every
// other request through the system's proxy, which a bare connection attempt would pass
// by. A proxy's word that it could not reach the server (502, 503, 504) is no answer; a
// certificate the system refuses is one: the server is there, and the transfer that
// follows says why it is not trusted.
// Without an answer, `failure` says why, without the address: the system's reason, or the
// proxy's status.
bool serverAnswers(const std::string& url, const std::string& agent, std::uint32_t timeoutMs, std::string& failure);

// The text of a WinINet (12xxx) or system error code, in Chinese for the common ones.
std::string internetMessage(DWORD code);

}  // namespace winui
