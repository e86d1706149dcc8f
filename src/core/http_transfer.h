#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// The decisions of one HTTP file transfer that may continue an earlier, partial download:
// what the saved files say, whether the server's answer lets the download go on where it
// stopped, and whether the transfer delivered the file. No I/O here.
namespace core {

// What the caller knows the file must be, from the list that names it: the transfer is
// held to its size, and a partial download is continued only when it was begun for the
// same size and digest.
struct ExpectedFile {
    std::int64_t size = 0;
    // The SHA-256 as hexadecimal text; empty when the list names none.
    std::string digestHex;
};

// A transfer that gains fewer than kStallBytes in any kStallWindowMs has stalled.
inline constexpr std::int64_t kStallBytes = 64 * 1024;
inline constexpr std::uint32_t kStallWindowMs = 60000;

// A file of a known size must arrive at kFloorBytesPerSecond on average, with
// kTimeAllowanceMs on top for the connection and the server's start: a server that sends
// just enough never to stall (64 KiB a minute) would otherwise hold a run for days.
inline constexpr std::int64_t kFloorBytesPerSecond = 16 * 1024;
inline constexpr std::uint32_t kTimeAllowanceMs = 120000;
// The answer's first body byte must come this long after the transfer began at the latest:
// the stall watch starts with the body, and a server that drips its headers keeps the
// receive timeout from ever running out.
inline constexpr std::uint32_t kFirstByteTimeoutMs = 60000;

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
// is continued. With an expected file, the companion's second line must also name that
// size and digest (written by companionText), so that a partial of one version is never
// finished with the bytes of another that happens to carry the same stamp.
ResumePoint resumePoint(const SavedDownload& saved, const std::optional<ExpectedFile>& expected = std::nullopt);

// The companion's content: the Last-Modified value on the first line and, with an
// expected file, its size and digest on the second ("SIZE" or "SIZE HEX").
std::string companionText(const std::string& stamp, const std::optional<ExpectedFile>& expected);

// The size and digest on the companion's second line; none when it has no such line.
std::optional<ExpectedFile> companionBinding(std::string_view companionText);

// Whether a binding names this expected file (digests compared without regard to case).
bool sameFile(const ExpectedFile& binding, const ExpectedFile& expected);

// The text before the first line break.
std::string firstLine(std::string_view text);

// A Content-Length value as a number of bytes, or none when it is not a whole number
// (blanks around the digits are allowed; signs, other characters and values beyond 64
// bits are not).
std::optional<std::int64_t> parseContentLength(std::string_view text);

// The saved download is continued only when it carries a stamp and the server still
// names the same Last-Modified value; anything else starts a new file.
bool continuesDownload(const std::string& savedStamp, const std::string& lastModified);

// The extra request headers that ask for the rest of the file, each with its line end:
// the range, and If-Range with the saved stamp, so that a server whose file is no longer
// the one that was begun sends all of it (200) instead of its tail.
std::string rangeHeader(std::int64_t offset, std::int64_t totalSize, const std::string& stamp);

// Why an announced body length cannot be the rest of the expected file from `offset` on;
// none when it can, or when there is no length or no expected file to hold it to.
std::optional<std::string> announcedLengthRefusal(const std::optional<std::int64_t>& contentLength,
                                                  const std::optional<ExpectedFile>& expected, std::int64_t offset);

// How many of `arriving` bytes still fit into the expected file, after `received` bytes of
// the body from `offset` on; all of them without an expected file.
std::size_t bytesThatFit(const std::optional<ExpectedFile>& expected, std::int64_t offset, std::int64_t received,
                         std::size_t arriving);

// The refusal of a body that goes past the expected size.
std::string oversizeReason(std::int64_t expectedSize);

// Watches a transfer's progress for a stall: it is stalled once it has gained fewer than
// `stallBytes` in the last `windowMs` (counted from its start, too). Times are
// milliseconds of any steady clock.
class StallWatch {
public:
    StallWatch(std::int64_t stallBytes, std::uint64_t windowMs, std::uint64_t startMs);

    // The transfer has received `total` bytes in all by `nowMs`.
    void gained(std::int64_t total, std::uint64_t nowMs);
    // The moment the transfer counts as stalled if nothing more arrives.
    std::uint64_t deadline() const;
    bool stalled(std::uint64_t nowMs) const { return nowMs >= deadline(); }
    // The refusal of a stalled transfer.
    std::string reason() const;

private:
    struct Sample {
        std::uint64_t at;
        std::int64_t total;
    };
    std::int64_t stallBytes_;
    std::uint64_t windowMs_;
    std::int64_t total_ = 0;
    // The totals reached (the start's 0 first) that lie less than stallBytes below the
    // total now, oldest first: once the window has passed the first of them, too little
    // came since.
    std::deque<Sample> samples_;
};

// The time a file of `size` bytes may take in all: `allowanceMs` plus its size at
// `floorBytesPerSecond`, rounded up to the millisecond (saturated, never wraps).
std::uint64_t transferTimeLimitMs(std::int64_t size, std::int64_t floorBytesPerSecond, std::uint32_t allowanceMs);

// The refusal of a file that has not arrived within its time limit.
std::string tooSlowReason(std::uint64_t limitMs);

// The refusal of an answer whose body had not begun `timeoutMs` after the transfer began.
std::string noBodyReason(std::uint32_t timeoutMs);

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
    // A bound the transfer broke (its size against the expected file, a stall); the file
    // is never done then. Empty when none.
    std::string refusal;
};

struct TransferVerdict {
    bool fileDone = false;
    // Short reason when the file is not done, in Chinese for the log.
    std::string reason;
};

// The file is done when the bytes received make up the announced size from the offset
// on. A refusal is never done. An error ends the transfer with the verdict as it stood: done exactly when a
// Content-Length had arrived, so the receiver's own size check decides. Without a
// Content-Length the transfer never counts as done.
TransferVerdict judgeTransfer(const TransferState& state);

}  // namespace core
