#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The decisions of one HTTP file transfer that may continue an earlier, partial download:
// what the saved files say, whether the server's answer lets the download go on where it
// stopped, and whether the transfer delivered the file. No I/O here.
namespace core {

// What lies on disk from an earlier transfer, looked at before the request goes out.
struct SavedDownload {
    bool downloadExists = false;
    std::int64_t downloadSize = 0;
    bool companionExists = false;
    // The companion (".log") file's whole content.
    std::string companionText;
};

// Where an earlier download may be continued: the Last-Modified value it was fetched
// under (empty when there is none to trust) and the number of bytes already there.
struct ResumePoint {
    std::string stamp;
    std::int64_t offset = 0;
};

// Only a download together with its companion carries a stamp; without a stamp nothing
// is continued.
ResumePoint resumePoint(const SavedDownload& saved);

// The text before the first line break.
std::string firstLine(std::string_view text);

// A Content-Length value as a number of bytes, or none when it is not a whole number
// (blanks around the digits are allowed; signs, other characters and values beyond 64
// bits are not).
std::optional<std::int64_t> parseContentLength(std::string_view text);

// The saved download is continued only when it carries a stamp and the server still
// names the same Last-Modified value; anything else starts a new file.
bool continuesDownload(const std::string& savedStamp, const std::string& lastModified);

// The extra request header that asks for the rest of the file, with its line end.
std::string rangeHeader(std::int64_t offset, std::int64_t totalSize);

// What to do with the answer to a range request.
enum class RangeAnswer {
    // 206 Partial Content from exactly the offset: its body goes after the saved bytes.
    Append,
    // The saved download already holds the whole announced size, and the server says
    // there is nothing after it (416): the file stays as it is and nothing is written.
    Complete,
    // Anything else (a server that ignores ranges answers 200 with the whole file): the
    // body is written from the start, so a download is never a partial file with a whole
    // one appended.
    StartOver,
};
RangeAnswer judgeRangeAnswer(unsigned long status, std::string_view contentRange, std::int64_t offset,
                             std::int64_t totalSize);

// How far one transfer got.
struct TransferState {
    // The announced size; none when the answer had no Content-Length (or no answer came).
    std::optional<std::int64_t> contentLength;
    std::int64_t resumeOffset = 0;
    std::int64_t received = 0;
    // Why the transfer could not be made (connection, request); empty when it was.
    std::string requestFailure;
    // An error that ended the transfer early (the file could not be opened or written,
    // the Content-Length was not a number); empty when none did.
    std::string error;
};

struct TransferVerdict {
    bool fileDone = false;
    // Short reason when the file is not done.
    std::string reason;
};

// The file is done when the bytes received make up the announced size from the offset
// on. An error ends the transfer with the verdict as it stood: done exactly when a
// Content-Length had arrived, so the receiver's own size check decides. Without a
// Content-Length the transfer never counts as done.
TransferVerdict judgeTransfer(const TransferState& state);

}  // namespace core
