#include "core/http_transfer.h"
#include "core/url.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpTransfer, ResumePointNeedsDownloadCompanionAndStamp) {
    const std::string stamp = "Wed, 18 Nov 2009 00:00:00 GMT";
    struct Case {
        const char* name;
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

TEST(HttpTransfer, OnlyTheSameStampContinuesTheDownload) {
    const std::string stamp = "Wed, 18 Nov 2009 00:00:00 GMT";
    EXPECT_TRUE(core::continuesDownload(stamp, stamp));
    EXPECT_FALSE(core::continuesDownload(stamp, "Thu, 19 Nov 2009 00:00:00 GMT"));
    EXPECT_FALSE(core::continuesDownload(stamp, "")) << "the server stopped sending Last-Modified";
    EXPECT_FALSE(core::continuesDownload("", "")) << "no stamp, nothing to continue";
    EXPECT_FALSE(core::continuesDownload("", stamp));
    EXPECT_FALSE(core::continuesDownload(stamp, stamp + " ")) << "compared as text, exactly";
}

TEST(HttpTransfer, RangeHeaderRunsFromOffsetToTotal) {
    EXPECT_EQ(core::rangeHeader(5000, 12000), "RANGE: bytes=5000-12000\r\n");
    EXPECT_EQ(core::rangeHeader(0, 0), "RANGE: bytes=0-0\r\n");
    EXPECT_EQ(core::rangeHeader(4294967296LL, 4294967297LL), "RANGE: bytes=4294967296-4294967297\r\n");
}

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

TEST(HttpTransfer, VerdictFollowsAnnouncedSizeAndErrors) {
    struct Case {
        const char* name;
        core::TransferState state;
        bool fileDone;
        const char* reason;
    } cases[] = {
        {"whole body", {12000, 0, 12000, "", ""}, true, ""},
        {"empty file announced as empty", {0, 0, 0, "", ""}, true, ""},
        {"rest after the offset", {12000, 5000, 7000, "", ""}, true, ""},
        {"nothing left to fetch", {12000, 12000, 0, "", ""}, true, ""},
        {"short body", {12000, 0, 6000, "", ""}, false, "received 6000 of 12000 bytes"},
        {"short rest", {12000, 5000, 6999, "", ""}, false, "received 6999 of 7000 bytes"},
        {"whole file where the rest was due", {12000, 5000, 12000, "", ""}, false, "received 12000 of 7000 bytes"},
        {"answer beyond the announced size", {100, 0, 101, "", ""}, false, "received 101 of 100 bytes"},
        {"body without Content-Length", {std::nullopt, 0, 3000, "", ""}, false, "no Content-Length in the answer"},
        {"nothing at all without Content-Length", {std::nullopt, 0, 0, "", ""}, false,
         "no Content-Length in the answer"},
        {"connection failed", {std::nullopt, 0, 0, "cannot connect", ""}, false, "cannot connect"},
        {"Content-Length not a number", {std::nullopt, 0, 0, "", "bad Content-Length"}, false,
         "bad Content-Length"},
        {"write failed after the announced size", {12000, 0, 2050, "", "disk full"}, true, ""},
        {"file could not be opened", {12000, 5000, 0, "", "cannot open"}, true, ""},
        {"companion could not be read", {std::nullopt, 0, 0, "", "cannot read"}, false, "cannot read"},
    };
    for (const Case& c : cases) {
        core::TransferVerdict verdict = core::judgeTransfer(c.state);
        EXPECT_EQ(verdict.fileDone, c.fileDone) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }
}

TEST(HttpAddress, HostPortAndObject) {
    struct Case {
        const char* url;
        const char* host;
        std::uint16_t port;
        const char* object;
    } cases[] = {
        {"http://127.0.0.2/files/wallchanger.exe?20091118", "127.0.0.2", 80, "/files/wallchanger.exe?20091118"},
        {"HTTP://localhost:8080/a.txt", "localhost", 8080, "/a.txt"},
        {"http://127.0.0.1:65535", "127.0.0.1", 65535, "/"},
        {"http://host?q=1", "host", 80, "/?q=1"},
        {"http://host:81?q=1", "host", 81, "/?q=1"},
        {"http://host/a#part", "host", 80, "/a"},
        {"host/x", "host", 80, "/x"},
        {"http://host/a:b/c?d:e", "host", 80, "/a:b/c?d:e"},
    };
    for (const Case& c : cases) {
        std::optional<core::HttpAddress> address = core::httpAddressOf(c.url);
        ASSERT_TRUE(address) << c.url;
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->object, c.object) << c.url;
    }
}

TEST(HttpAddress, RefusesWhatCannotBeRequested) {
    for (const char* url : {"", "http://", "http:///x", "https://host/", "ftp://host/", "http://host:/",
                            "http://host:0/", "http://host:65536/", "http://host:8o/", "http://host:123456/"})
        EXPECT_FALSE(core::httpAddressOf(url)) << url;
}

}  // namespace
