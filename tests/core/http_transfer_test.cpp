/*
 * Checks the decisions behind a resumable HTTP download, and the reading of addresses and
 * redirects, with plain values and no network. A saved partial and its companion text yield a
 * resume point, whose offset and stamp go into the range request. The server's answer is then
 * judged as append, complete or start over, and limits on size, stalling and total time hold the
 * body while it arrives. A final verdict weighs the counts against the errors met on the way. The
 * time-dependent checks get their clock readings as arguments, so the results don't depend on the
 * speed of the machine.
 */
#include "core/http_transfer.h"
#include "core/url.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// A partial is continued only when both files exist and the companion's first line is a non-empty
// stamp. The stamp, not the offset, tells whether there is something to continue: an empty
// download with a good companion gives offset 0 and still carries its stamp, while a refused one
// gives 0 and no stamp.
TEST(HttpTransfer, ResumePointNeedsDownloadCompanionAndStamp) {
    const std::string stamp = "Wed, 18 Nov 2009 00:00:00 GMT";
    struct Case {
        const char* name;
        // In order: the download exists, its size, the companion exists, the companion's text.
        core::SavedDownload saved;
        std::string stamp;
        std::int64_t offset;
    } cases[] = {
        {"nothing saved", {}, "", 0},
        {"download without companion", {true, 5000, false, ""}, "", 0},
        {"companion without download", {false, 0, true, stamp + "\r\n"}, "", 0},
        {"both, stamp on its line", {true, 5000, true, stamp + "\r\n"}, stamp, 5000},
        {"both, stamp without line end", {true, 5000, true, stamp}, stamp, 5000},
        {"only the first line counts", {true, 7, true, stamp + "\nsecond line\n"}, stamp, 7},
        {"lone CR ends the line", {true, 7, true, stamp + "\rrest"}, stamp, 7},
        {"empty companion", {true, 5000, true, ""}, "", 0},
        {"companion starting with a blank line", {true, 5000, true, "\r\n" + stamp}, "", 0},
        {"empty download still resumes at 0", {true, 0, true, stamp}, stamp, 0},
    };
    for (const Case& c : cases) {
        core::ResumePoint point = core::resumePoint(c.saved);
        EXPECT_EQ(point.stamp, c.stamp) << c.name;
        EXPECT_EQ(point.offset, c.offset) << c.name;
    }
}

// Blanks and tabs around the digits are dropped, but a sign, an inner blank or a unit refuses the
// whole text. The largest signed 64-bit value is read, and one more gives nullopt instead of
// wrapping to a negative length. 4294967296 shows that lengths past 32 bits survive.
TEST(HttpTransfer, ContentLengthIsAWholeNumber) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"1025", 1025},
        {" 209715200\t", 209715200},
        {"4294967296", 4294967296LL},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"12 bytes", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(core::parseContentLength(c.text), c.value) << '"' << c.text << '"';
}

// Equality alone is not enough: two empty stamps are equal, yet they prove nothing about the file
// being the same, so they don't continue a download.
TEST(HttpTransfer, OnlyTheSameStampContinuesTheDownload) {
    const std::string stamp = "Wed, 18 Nov 2009 00:00:00 GMT";
    EXPECT_TRUE(core::continuesDownload(stamp, stamp));
    EXPECT_FALSE(core::continuesDownload(stamp, "Thu, 19 Nov 2009 00:00:00 GMT"));
    EXPECT_FALSE(core::continuesDownload(stamp, "")) << "the server stopped sending Last-Modified";
    EXPECT_FALSE(core::continuesDownload("", "")) << "no stamp, nothing to continue";
    EXPECT_FALSE(core::continuesDownload("", stamp));
    EXPECT_FALSE(core::continuesDownload(stamp, stamp + " ")) << "compared as text, exactly";
}

TEST(HttpTransfer, RangeRequestRunsFromOffsetToTotalUnderTheSavedStamp) {
    const std::string stamp = "Wed, 18 Nov 2009 00:00:00 GMT";
    // The end of the range is the total itself, one past the last byte, since positions count from
    // 0: a file of 12000 bytes ends at 11999. HTTP lets a server cut such an end back to the last
    // byte. It also keeps the range well formed when the offset has reached the total: 12000-12000
    // can be answered with 416, where 12000-11999 would be an invalid range.
    EXPECT_EQ(core::rangeHeader(5000, 12000, stamp),
              "RANGE: bytes=5000-12000\r\nIf-Range: Wed, 18 Nov 2009 00:00:00 GMT\r\n");
    EXPECT_EQ(core::rangeHeader(0, 0, stamp), "RANGE: bytes=0-0\r\nIf-Range: " + stamp + "\r\n");
    EXPECT_EQ(core::rangeHeader(4294967296LL, 4294967297LL, "x"),
              "RANGE: bytes=4294967296-4294967297\r\nIf-Range: x\r\n");
}

// The companion's second line ties the partial to one entry of the list, so that bytes saved for
// another size or digest are not continued. Its form follows what the list knows: no line without
// an entry, the size alone without a digest, otherwise size, one blank and digest. Reading is
// looser than writing in two points, bare LF line ends and a digest in capitals, and strict about
// blanks, signs and trailing text.
TEST(HttpTransfer, CompanionBindsThePartialToTheListedSizeAndDigest) {
    const std::string stamp = "Wed, 18 Nov 2009 00:00:00 GMT";
    const std::string digest(64, 'a');
    const core::ExpectedFile listed{5000, digest};
    EXPECT_EQ(core::companionText(stamp, std::nullopt), stamp + "\r\n");
    EXPECT_EQ(core::companionText(stamp, core::ExpectedFile{5000, ""}), stamp + "\r\n5000\r\n");
    EXPECT_EQ(core::companionText(stamp, listed), stamp + "\r\n5000 " + digest + "\r\n");

    struct Case {
        const char* name;
        std::string companion;
        // Bytes already on disk. Up to and including the listed 5000 they can be continued; 5001
        // can't belong to this entry and gives offset 0.
        std::int64_t saved;
        std::optional<core::ExpectedFile> expected;
        std::int64_t offset;  // 0 and no stamp: nothing is continued
    } cases[] = {
        {"written for this entry", core::companionText(stamp, listed), 2000, listed, 2000},
        {"digest in capitals", stamp + "\r\n5000 " + std::string(64, 'A') + "\r\n", 2000, listed, 2000},
        {"LF line ends", stamp + "\n5000 " + digest, 2000, listed, 2000},
        {"the whole file, to be judged by the server's 416", core::companionText(stamp, listed), 5000, listed, 5000},
        {"size only, list without digest", stamp + "\r\n5000\r\n", 2000, core::ExpectedFile{5000, ""}, 2000},
        {"stamp only: an older companion", stamp + "\r\n", 2000, listed, 0},
        {"other size", stamp + "\r\n5001 " + digest + "\r\n", 2000, listed, 0},
        {"other digest", stamp + "\r\n5000 " + std::string(64, 'b') + "\r\n", 2000, listed, 0},
        {"digest missing where the list has one", stamp + "\r\n5000\r\n", 2000, listed, 0},
        {"digest where the list has none", core::companionText(stamp, listed), 2000, core::ExpectedFile{5000, ""}, 0},
        {"a blank before the size", stamp + "\r\n 5000 " + digest, 2000, listed, 0},
        {"two blanks before the digest", stamp + "\r\n5000  " + digest, 2000, listed, 0},
        {"text after the digest", stamp + "\r\n5000 " + digest + " x", 2000, listed, 0},
        {"a sign", stamp + "\r\n+5000 " + digest, 2000, listed, 0},
        {"partial larger than the listed size", core::companionText(stamp, listed), 5001, listed, 0},
        {"no expected file: the second line is not read", stamp + "\r\ngarbage\r\n", 2000, std::nullopt, 2000},
    };
    for (const Case& c : cases) {
        core::ResumePoint point = core::resumePoint({true, c.saved, true, c.companion}, c.expected);
        EXPECT_EQ(point.offset, c.offset) << c.name;
        // The offset doubles as the flag for an expected stamp, which works because each continued
        // row here has a non-zero size. A row for an empty partial that is continued would need a
        // stamp column of its own.
        EXPECT_EQ(point.stamp, c.offset ? stamp : "") << c.name;
    }
}

// The announced length has to equal the listed size less the offset: from 2000 of 5000 that is
// 3000, and from 5000 it is 0. Both a longer and a shorter announcement are refused, before the
// body is read. A missing length or a missing list entry refuses nothing at this point.
TEST(HttpTransfer, AnnouncedLengthMustBeTheRestOfTheListedSize) {
    const core::ExpectedFile listed{5000, ""};
    struct Case {
        std::optional<std::int64_t> contentLength;
        std::optional<core::ExpectedFile> expected;
        std::int64_t offset;
        bool refused;
    } cases[] = {
        {5000, listed, 0, false},
        {3000, listed, 2000, false},
        {0, listed, 5000, false},
        {5001, listed, 0, true},
        {4999, listed, 0, true},
        {5000, listed, 2000, true},  // the whole file where only the rest was asked for
        {0, listed, 0, true},
        {9223372036854775807LL, listed, 0, true},
        {std::nullopt, listed, 0, false},  // no length: the body's bound decides
        {123456, std::nullopt, 0, false},  // nothing to hold it to
    };
    for (const Case& c : cases) {
        std::optional<std::string> refusal = core::announcedLengthRefusal(c.contentLength, c.expected, c.offset);
        // The -1 only stands for an absent length in the failure message; it is not passed to the
        // function.
        EXPECT_EQ(refusal.has_value(), c.refused) << c.contentLength.value_or(-1) << " from " << c.offset;
    }
    // The text names the rest that was due, 5000 - 2000 = 3000, not the listed size.
    EXPECT_EQ(core::announcedLengthRefusal(6000, listed, 2000),
              "服务器声明的大小与列表不符(声明 6000 字节, 应为 3000 字节)");
}

// The room left is the listed size less the offset less what was received, and never below zero.
// With 5000 listed, 2000 resumed and 2000 received, 1000 of an arriving 1025 bytes fit. At 6000
// received the difference would be -1000, which must come out as 0 and not as a huge unsigned
// count. Without a listed size the whole piece fits.
TEST(HttpTransfer, BodyIsCutAtTheListedSize) {
    const core::ExpectedFile listed{5000, ""};
    struct Case {
        std::optional<core::ExpectedFile> expected;
        std::int64_t offset;
        std::int64_t received;
        std::size_t arriving;
        std::size_t fit;
    } cases[] = {
        {listed, 0, 0, 1025, 1025},       {listed, 0, 4000, 1000, 1000}, {listed, 0, 4000, 1001, 1000},
        {listed, 0, 5000, 1, 0},          {listed, 2000, 2000, 1025, 1000}, {listed, 2000, 3000, 5, 0},
        {listed, 5000, 0, 65600, 0},      {listed, 0, 6000, 10, 0},      {std::nullopt, 0, 1LL << 40, 65600, 65600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::bytesThatFit(c.expected, c.offset, c.received, c.arriving), c.fit)
            << c.offset << "+" << c.received << "+" << c.arriving;
    EXPECT_EQ(core::oversizeReason(5000), "收到的数据超出列表中的大小(5000 字节)");
}

TEST(HttpTransfer, StallWatchAsksForEnoughBytesInEveryWindow) {
    // 100 bytes in every 1000 ms; the transfer starts at 10000.
    struct Step {
        std::int64_t total;  // -1: nothing arrives, only the deadline is read
        std::uint64_t at;
        std::uint64_t deadline;
    };
    // The deadline is one window after the earliest reading since which fewer than 100 bytes have
    // come. In the drip, 120 at 10900 is 120 past the start but only 80 past the 40 read at 10100,
    // so the deadline is 11100. At 160 the reading of 40 is 120 behind and drops out, and the one
    // of 80 at 10600 gives 11600. At 200 the reading of 120 at 10900 gives 11900. A big burst
    // earns no credit: it moves the deadline to one window after its arrival.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing arrives: a window after the start", {{-1, 10000, 11000}}},
        {"too little in the first window", {{99, 10500, 11000}}},
        {"enough in the first window moves the deadline to its arrival",
         {{100, 10500, 11500}, {-1, 11499, 11500}}},
        {"a drip: each piece is too little, the window counts from the oldest that matters",
         {{40, 10100, 11000}, {80, 10600, 11000}, {120, 10900, 11100}, {160, 11050, 11600}, {200, 11500, 11900}}},
        {"a burst, then silence", {{1000000, 10010, 11010}, {-1, 11009, 11010}}},
        {"the same total again gains nothing", {{100, 10200, 11200}, {100, 11100, 11200}}},
    };
    for (const Case& c : cases) {
        // A fresh watch for each case, because it carries its readings from step to step; the
        // steps of one case must stay in order of time.
        core::StallWatch watch(100, 1000, 10000);
        for (const Step& step : c.steps) {
            if (step.total >= 0) watch.gained(step.total, step.at);
            EXPECT_EQ(watch.deadline(), step.deadline) << c.name << " at " << step.at;
            // The deadline itself already counts as stalled; one millisecond earlier does not.
            EXPECT_EQ(watch.stalled(step.deadline - 1), false) << c.name;
            EXPECT_EQ(watch.stalled(step.deadline), true) << c.name;
        }
    }
    // Whole seconds are written as seconds, other windows in milliseconds.
    EXPECT_EQ(core::StallWatch(65536, 60000, 0).reason(), "传输停滞(60 秒内不足 65536 字节)");
    EXPECT_EQ(core::StallWatch(100, 1500, 0).reason(), "传输停滞(1500 毫秒内不足 100 字节)");
}

// The limit is size * 1000 / floor, rounded up, plus the allowance. For 24000000 bytes at 16384 a
// second that is 1464843.75, so 1464844 + 120000 = 1584844. The largest size at 16384 has a limit
// that fits in 64 bits although size * 1000 does not, so multiplying first in 64 bits would break
// that row. A negative size counts as empty and leaves the allowance alone.
TEST(HttpTransfer, TimeLimitIsTheListedSizeAtTheFloorRateAndTheAllowance) {
    // A limit too large for 64 bits stays at this value instead of wrapping to a short one that
    // would end the transfer early.
    constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::int64_t size;
        std::int64_t floor;
        std::uint32_t allowance;
        std::uint64_t limit;
    } cases[] = {
        {0, 16384, 120000, 120000},
        {16384, 16384, 120000, 121000},
        {16385, 16384, 120000, 121001},  // a part of a millisecond counts as a whole one
        {24000000, 16384, 120000, 1584844},
        {1, 1000, 0, 1},
        {-5, 1000, 7, 7},
        {1000, 0, 0, 1000000},  // no rate counts as one byte a second
        {std::numeric_limits<std::int64_t>::max(), 1, 120000, never},
        {std::numeric_limits<std::int64_t>::max(), 16384, 0xFFFFFFFF, 562949953421312000ULL + 0xFFFFFFFFULL},
        {1LL << 40, 1LL << 40, 0, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::transferTimeLimitMs(c.size, c.floor, c.allowance), c.limit)
            << c.size << " at " << c.floor << " + " << c.allowance;
    EXPECT_EQ(core::tooSlowReason(1584844), "下载过慢(1584844 毫秒内未完成)");
    EXPECT_EQ(core::tooSlowReason(121000), "下载过慢(121 秒内未完成)");
    EXPECT_EQ(core::noBodyReason(60000), "等待数据超时(60 秒内未收到文件内容)");
}

// Appending needs status 206 and a Content-Range that starts at exactly the saved offset; bytes
// from elsewhere would corrupt the partial. The start is compared as a number, so 50000 does not
// pass for 5000. A 416 means complete only when the offset equals the total, 12000 in these rows,
// and its header may be missing. Every other answer here starts over.
TEST(HttpTransfer, OnlyAPartialAnswerFromTheOffsetIsAppended) {
    using core::RangeAnswer;
    struct Case {
        unsigned long status;
        const char* contentRange;
        std::int64_t offset;
        RangeAnswer answer;
    } cases[] = {
        {206, "bytes 5000-11999/12000", 5000, RangeAnswer::Append},
        {206, "BYTES 5000-11999/12000", 5000, RangeAnswer::Append},
        {206, " bytes  5000-11999/*", 5000, RangeAnswer::Append},
        {206, "bytes 0-11999/12000", 0, RangeAnswer::Append},
        {416, "bytes */12000", 12000, RangeAnswer::Complete},
        {416, "", 12000, RangeAnswer::Complete},
        {200, "", 5000, RangeAnswer::StartOver},  // range ignored: the whole file comes
        {200, "", 12000, RangeAnswer::StartOver},
        {200, "bytes 5000-11999/12000", 5000, RangeAnswer::StartOver},
        {416, "bytes */12000", 5000, RangeAnswer::StartOver},  // the server's file is shorter now
        {416, "bytes */12000", 13000, RangeAnswer::StartOver},
        {404, "", 5000, RangeAnswer::StartOver},
        {206, "", 5000, RangeAnswer::StartOver},
        {206, "bytes 4999-11999/12000", 5000, RangeAnswer::StartOver},
        {206, "bytes 0-11999/12000", 5000, RangeAnswer::StartOver},
        {206, "bytes 5000", 5000, RangeAnswer::StartOver},
        {206, "items 5000-11999/12000", 5000, RangeAnswer::StartOver},
        {206, "bytes 50000-11999/12000", 5000, RangeAnswer::StartOver},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::judgeRangeAnswer(c.status, c.contentRange, c.offset, 12000), c.answer)
            << c.status << " \"" << c.contentRange << "\" at " << c.offset;
}

// The first number is the size of the whole file and the second the offset, so the bytes due are
// their difference: 12000 - 5000 = 7000. The count must match exactly, and one byte too many fails
// like one too few. An announced size of 0 with nothing received is a finished empty file, while
// no announced size is a failure even then.
TEST(HttpTransfer, VerdictFollowsAnnouncedSizeAndErrors) {
    struct Case {
        const char* name;
        // After the three numbers come the texts for a failed connection, an error with the length
        // or a local file, and a broken bound. A broken bound fails the transfer even when the
        // full count has arrived, and its text is the one reported when a write error is set too.
        core::TransferState state;
        bool fileDone;
        const char* reason;
    } cases[] = {
        {"whole body", {12000, 0, 12000, "", "", ""}, true, ""},
        {"empty file announced as empty", {0, 0, 0, "", "", ""}, true, ""},
        {"rest after the offset", {12000, 5000, 7000, "", "", ""}, true, ""},
        {"nothing left to fetch", {12000, 12000, 0, "", "", ""}, true, ""},
        {"short body", {12000, 0, 6000, "", "", ""}, false, "只收到 6000 / 12000 字节"},
        {"short rest", {12000, 5000, 6999, "", "", ""}, false, "只收到 6999 / 7000 字节"},
        {"whole file where the rest was due", {12000, 5000, 12000, "", "", ""}, false, "只收到 12000 / 7000 字节"},
        {"answer beyond the announced size", {100, 0, 101, "", "", ""}, false, "只收到 101 / 100 字节"},
        {"body without Content-Length", {std::nullopt, 0, 3000, "", "", ""}, false, "服务器未声明文件大小"},
        {"nothing at all without Content-Length", {std::nullopt, 0, 0, "", "", ""}, false, "服务器未声明文件大小"},
        {"connection failed", {std::nullopt, 0, 0, "cannot connect", "", ""}, false, "cannot connect"},
        {"Content-Length not a number", {std::nullopt, 0, 0, "", "bad Content-Length", ""}, false,
         "bad Content-Length"},
        {"write failed after the announced size", {12000, 0, 2050, "", "disk full", ""}, true, ""},
        {"file could not be opened", {12000, 5000, 0, "", "cannot open", ""}, true, ""},
        {"companion could not be read", {std::nullopt, 0, 0, "", "cannot read", ""}, false, "cannot read"},
        {"a bound broken after the whole announced size", {12000, 0, 12000, "", "", "stalled"}, false, "stalled"},
        {"a bound broken before a write error", {12000, 0, 100, "", "disk full", "too large"}, false, "too large"},
    };
    for (const Case& c : cases) {
        core::TransferVerdict verdict = core::judgeTransfer(c.state);
        EXPECT_EQ(verdict.fileDone, c.fileDone) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }
}

// A missing scheme reads as http, a query straight after the host gets "/" before it, and the part
// from "#" on is dropped because it is not sent to a server. A colon after the path or query has
// begun is no port.
TEST(HttpAddress, HostPortAndObject) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        std::uint16_t port;
        const char* object;
        // The port is left out only where it is the scheme's own, so https on port 80 keeps ":80"
        // and http on 443 keeps ":443".
        const char* again;  // the address written back
    } cases[] = {
        {"http://127.0.0.2/files/wallchanger.exe?20091118", false, "127.0.0.2", 80, "/files/wallchanger.exe?20091118",
         "http://127.0.0.2/files/wallchanger.exe?20091118"},
        {"HTTP://localhost:8080/a.txt", false, "localhost", 8080, "/a.txt", "http://localhost:8080/a.txt"},
        {"http://127.0.0.1:65535", false, "127.0.0.1", 65535, "/", "http://127.0.0.1:65535/"},
        {"http://host?q=1", false, "host", 80, "/?q=1", "http://host/?q=1"},
        {"http://host:81?q=1", false, "host", 81, "/?q=1", "http://host:81/?q=1"},
        {"http://host/a#part", false, "host", 80, "/a", "http://host/a"},
        {"host/x", false, "host", 80, "/x", "http://host/x"},
        {"http://host/a:b/c?d:e", false, "host", 80, "/a:b/c?d:e", "http://host/a:b/c?d:e"},
        {"https://localhost/files/a.txt?20091118", true, "localhost", 443, "/files/a.txt?20091118",
         "https://localhost/files/a.txt?20091118"},
        {"HTTPS://localhost:8443/", true, "localhost", 8443, "/", "https://localhost:8443/"},
        {"https://host:80/", true, "host", 80, "/", "https://host:80/"},
        {"http://host:443/", false, "host", 443, "/", "http://host:443/"},
        // Zeros before a port are read however many there are, as before the fifth digit.
        {"http://host:0081/", false, "host", 81, "/", "http://host:81/"},
        {"http://host:00000081/", false, "host", 81, "/", "http://host:81/"},
    };
    for (const Case& c : cases) {
        std::optional<core::HttpAddress> address = core::httpAddressOf(c.url);
        // ASSERT, not EXPECT, because the lines below dereference the address.
        ASSERT_TRUE(address) << c.url;
        EXPECT_EQ(address->secure, c.secure) << c.url;
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->object, c.object) << c.url;
        EXPECT_EQ(core::urlOf(*address), c.again) << c.url;
    }
}

// A host is required, and a port, once its colon is written, must be digits giving 1 to 65535. An
// empty port is refused rather than replaced by the default.
TEST(HttpAddress, RefusesWhatCannotBeRequested) {
    for (const char* url : {"", "http://", "http:///x", "https://", "https:///x", "ftp://host/", "http://host:/",
                            "http://host:0/", "http://host:65536/", "http://host:8o/", "http://host:123456/",
                            "https://host:0/", "httpss://host/", "http:/host/"})
        EXPECT_FALSE(core::httpAddressOf(url)) << url;
}

TEST(HttpAddress, RedirectTargets) {
    struct Case {
        const char* from;
        const char* location;
        const char* target;  // empty: refused
    } cases[] = {
        {"http://localhost:8080/a/list.txt?20091118", "https://localhost:8443/a/list.txt?20091118",
         "https://localhost:8443/a/list.txt?20091118"},
        {"http://host/a.txt", "HTTPS://other/b.txt", "https://other/b.txt"},
        {"http://host/a.txt", "http://other:81/b.txt", "http://other:81/b.txt"},
        {"https://host/a.txt", "https://other/b.txt", "https://other/b.txt"},
        {"https://host/a.txt", "http://host/a.txt", ""},
        {"https://host/a.txt", "HTTP://host:443/a.txt", ""},
        {"https://host/a.txt", "other/b.txt", "https://host/other/b.txt"},
        {"https://host:8443/a/b.txt?x", "/c.txt?y", "https://host:8443/c.txt?y"},
        {"https://host:8443/a/b.txt?x/y", "c.txt", "https://host:8443/a/c.txt"},
        {"https://host/a.txt", "//mirror/b.txt", "https://mirror/b.txt"},
        {"http://host/a.txt", "//mirror/b.txt", "http://mirror/b.txt"},
        {"http://host/a.txt", "/b?u=http://x/", "http://host/b?u=http://x/"},
        {"https://host/a.txt", "/b#part", "https://host/b"},
        {"http://host/a.txt", "", ""},
        {"http://host/a.txt", "ftp://host/a.txt", ""},
        {"http://host/a.txt", "https://host:0/a.txt", ""},
    };
    for (const Case& c : cases) {
        // The starting address is dereferenced unchecked, so each "from" in the table has to be
        // one that httpAddressOf accepts.
        std::optional<core::HttpAddress> target = core::redirectTarget(*core::httpAddressOf(c.from), c.location);
        EXPECT_EQ(target ? core::urlOf(*target) : "", c.target) << c.from << " -> " << c.location;
    }
}

}  // namespace
