#pragma once
#include "core/http_transfer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace winui {

class HttpTransfer;

// What one transfer fetches and how; getFile() takes a copy.
struct HttpGetSettings {
    // ANSI web address; port 80 unless it names another.
    std::string url;
    // ANSI path of the download. Its companion, the path + ".log", keeps the answer's
    // Last-Modified value (and the expected file's size and digest), so a later transfer
    // can continue a partial download.
    std::string fileName;
    // What the file must be, when the caller knows it: an announced length that is not the
    // rest of it, or a body that would grow past it, ends the transfer at once and deletes
    // the download; a partial download is continued only when it was begun for it. None:
    // any size is taken.
    std::optional<core::ExpectedFile> expected;
    // False: the local Internet cache is bypassed (reload) and the answer is not kept there.
    bool useCache = false;
    // 0 leaves the system's value. Without a receive timeout a server that stops sending
    // would keep the transfer waiting as long as it keeps the connection open.
    std::uint32_t connectTimeoutMs = 30000;
    std::uint32_t receiveTimeoutMs = 60000;
    // A body that gains fewer than stallBytes in any stallWindowMs ends the transfer, so a
    // server that drips its bytes cannot hold it for ever; the partial download stays.
    std::int64_t stallBytes = core::kStallBytes;
    std::uint32_t stallWindowMs = core::kStallWindowMs;
    // With an expected file, a transfer that has not ended timeAllowanceMs plus the file's
    // size at floorBytesPerSecond after getFile() fails as too slow (the partial stays), so
    // a server that sends just enough never to stall cannot hold it for days.
    std::int64_t floorBytesPerSecond = core::kFloorBytesPerSecond;
    std::uint32_t timeAllowanceMs = core::kTimeAllowanceMs;
    // The body's first byte must come within this of getFile(), however slowly the server
    // sends its headers; 0: no bound.
    std::uint32_t firstByteTimeoutMs = core::kFirstByteTimeoutMs;
};

// Fetches one file over HTTP in the background: a worker thread per transfer, events on
// the thread that created the object (its window thread, whose messages must flow).
//
// The body is written in pieces of at most 1025 bytes; after each piece the worker waits
// until onProgress(totalSize, readed) has run. totalSize is the announced Content-Length
// (0 without one), readed the bytes of the file so far. A download whose companion holds
// the same Last-Modified value as the server's answer is continued with a range request;
// an answer that is not 206 Partial Content from that offset starts the file over, except
// the server's 416 for a download that already holds the whole announced size, which
// leaves the file as it is. The range request carries If-Range with the saved stamp.
//
// At the end, exactly one of: onDoneFile(fileName, totalSize) when the bytes received make
// up the announced size, or when an error (the file cannot be written) ended the transfer
// after a Content-Length had arrived, so the caller's own size check decides;
// onError(reason) otherwise (no Content-Length, a body shorter than announced, no
// connection, a timeout, a stall, a size other than the expected one, too slow a transfer,
// no body in time), reason being short UTF-8 text in Chinese, for the log. The HTTP status
// is not looked at: an error page is stored like any file.
//
// A body that has not begun firstByteTimeoutMs after getFile() raises onError at once, and
// the worker is left to end by itself, as on a release; it touches the download no more.
//
// Events run inside Application::guard. Releasing the object stops its transfer: no event
// comes after that, and the worker ends by itself as soon as the system lets its last
// call return. Do not release the object from inside one of its own events.
class HttpGet {
public:
    HttpGet() = default;
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;
    ~HttpGet();

    HttpGetSettings settings;
    std::function<void(std::int64_t totalSize, std::int64_t readed)> onProgress;
    std::function<void(const std::string& fileName, std::int64_t fileSize)> onDoneFile;
    std::function<void(const std::string& reason)> onError;

    // Starts a transfer and returns at once; does nothing while one is running.
    void getFile();
    bool busy() const { return transfer_ != nullptr; }

private:
    friend class HttpTransfer;
    HttpTransfer* transfer_ = nullptr;
};

// The bytes of `fileName` a transfer held to `expected` would keep and continue from, as
// it finds them now; 0 when it would start afresh.
std::int64_t resumableBytes(const std::string& fileName, const core::ExpectedFile& expected);

}  // namespace winui
