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
    // Bypasses the local Internet cache: the answer comes from the server and is not kept.
    bool reload = true;
    std::uint32_t connectTimeoutMs = 0;
    std::uint32_t receiveTimeoutMs = 0;
};

// HTTP/1.1 GET requests to one server over WinINet, through the system's configured proxy.
// Each send replaces the request before it. Every call but close() belongs to one thread;
// close() may come from any thread, to end a conversation that is no longer wanted.
class InternetRequest {
public:
    explicit InternetRequest(InternetRequestArgs args);
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;
    ~InternetRequest();

    // Sends a GET with the extra header lines (each ending in CR LF, or empty); the reason
    // when no answer came.
    std::optional<std::string> send(const std::string& extraHeaders);

    // A header of the answer (HTTP_QUERY_CONTENT_LENGTH, ...); none when it is absent or
    // no answer came.
    std::optional<std::string> header(DWORD query) const;
    unsigned long status() const;

    // Reads what has arrived of the body, up to `size` bytes, waiting only while nothing
    // has (a read of the whole size would wait for the last of a slow server's bytes); 0
    // at its end, or when the connection broke off, in which case `failure` says why.
    std::size_t read(void* buffer, std::size_t size, std::string& failure);

    void close();

private:
    HINTERNET currentRequest() const;
    void closeRequestLocked();

    InternetRequestArgs args_;
    mutable std::mutex lock_;
    bool closed_ = false;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
};

// The text of a WinINet (12xxx) or system error code, in Chinese for the common ones.
std::string internetMessage(DWORD code);

}  // namespace winui
