// What a server and the files of an earlier download tell the download component, taken
// through its decisions in the order a transfer makes them, and the address split.
// Input: a flag byte (bit 1: the download exists, bit 2: its ".log" companion exists,
// bit 3: the caller expects a file), then the HTTP status (2 bytes), the download's size,
// the bytes received and the expected size (8 bytes each, the top bit dropped: sizes are
// never negative), the stall watch's bytes and window (2 bytes each), then NUL-separated
// texts: the Content-Length, the companion's content, the Last-Modified value, the
// Content-Range, a request failure, a transfer error, a URL, the expected digest, and the
// stall watch's steps (pairs of bytes: milliseconds passed, bytes gained).
#include "core/http_transfer.h"
#include "core/url.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzz::require;

// Clears the top bit, leaving 0 to 2^63 - 1, so the cast to a signed 64-bit size can't turn
// negative.
constexpr std::uint64_t sizeMask = ~std::uint64_t{0} >> 1;

std::string_view withoutBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Holds the parse in both directions: a refused text must not be a number that surely fits, and an
// accepted one must be digits with the same value.
void checkContentLength(std::string_view text, const std::optional<std::int64_t>& length) {
    const std::string_view digits = withoutBlanks(text);
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!length) {
        // Leading zeros don't count, and for text of zeros only the min turns "not found" into a
        // count of 0. Up to 18 significant digits fit a signed 64-bit number, so refusing them is
        // an error; from 19 on a refusal is accepted without working out whether the number fits.
        const std::size_t significant = digits.size() - std::min(digits.find_first_not_of('0'), digits.size());
        require(!allDigits || significant >= 19, "a whole number that fits is a Content-Length");
        return;
    }
    require(allDigits, "a Content-Length is digits between blanks");
    const std::size_t first = digits.find_first_not_of('0');
    // Compared as text, so the check needs no number parsing of its own: "007" must give "7", and
    // "000" must give "0".
    require(std::to_string(*length) == (first == std::string_view::npos ? "0" : digits.substr(first)),
            "a Content-Length has the value of its digits");
}

// An empty stamp is how a resume point says "start from the beginning", so its offset has to be 0
// as well.
void checkResumePoint(const core::SavedDownload& saved, const core::ResumePoint& point) {
    if (point.stamp.empty()) {
        require(point.offset == 0, "without a stamp nothing is continued");
        return;
    }
    require(saved.downloadExists && saved.companionExists, "a stamp needs the download and its companion");
    require(point.stamp.find_first_of("\r\n") == std::string::npos &&
                saved.companionText.compare(0, point.stamp.size(), point.stamp) == 0,
            "the stamp is the companion's first line");
    require(point.offset == saved.downloadSize, "a download continues after its saved bytes");
}

// hostOf may answer with an empty host, which passes the first check; an address that can be
// requested may not have one.
void checkAddress(std::string_view url) {
    const std::string host = core::hostOf(url);
    require(url.find(host) != std::string_view::npos && host.find_first_of("/:?#") == std::string::npos,
            "a host is a part of the address without /, :, ? or #");
    const std::optional<core::HttpAddress> address = core::httpAddressOf(url);
    if (!address) return;
    require(!address->host.empty() && address->host.find_first_of("/:?#") == std::string::npos,
            "a request's host is a name without /, :, ? or #");
    require(address->port != 0, "a request's port is 1 to 65535");
    require(address->object.starts_with("/") && address->object.find('#') == std::string::npos,
            "a request's object is a path without its fragment");
    require(url.find(address->host) != std::string_view::npos, "a request's host comes from the address");
    // Asks only that the rewritten address is accepted again, not that it comes out equal.
    require(core::httpAddressOf(core::urlOf(*address)).has_value(), "an address written back can be requested");
    // The same text as a redirect's Location, from the address itself.
    const std::optional<core::HttpAddress> target = core::redirectTarget(*address, url);
    // Only one direction is barred: a plain address may redirect to a secure one, while a secure
    // one may not lead to a plain one.
    require(!target || !address->secure || target->secure, "a redirect never leaves TLS");
    require(!target || (!target->host.empty() && target->object.find('#') == std::string::npos),
            "a redirect leads to a host, without a fragment");
}

// Without an expected file there is nothing to compare, so a partial may continue on its stamp
// alone. With one, the companion must name that same file.
void checkResumeBinding(const core::SavedDownload& saved, const std::optional<core::ExpectedFile>& expected,
                        const core::ResumePoint& point) {
    if (point.stamp.empty() || !expected) return;
    const std::optional<core::ExpectedFile> binding = core::companionBinding(saved.companionText);
    require(binding && core::sameFile(*binding, *expected), "a partial continues only for the file it was begun for");
    require(saved.downloadSize <= expected->size, "a partial larger than the expected file is not continued");
}

void checkCompanion(const std::string& stamp, const std::optional<core::ExpectedFile>& expected) {
    // A stamp with a line break can't be read back as a first line, so it is left out.
    if (stamp.find_first_of("\r\n") != std::string::npos) return;
    const std::string text = core::companionText(stamp, expected);
    require(core::firstLine(text) == stamp, "the companion's first line is the stamp");
    // A digest with blanks or line breaks is not held to the round trip, but the stamp check above
    // has already run for it.
    if (!expected || expected->digestHex.find_first_of(" \t\r\n") != std::string::npos) return;
    const std::optional<core::ExpectedFile> binding = core::companionBinding(text);
    require(binding && core::sameFile(*binding, *expected) && binding->digestHex == expected->digestHex,
            "the companion reads back the file it was written for");
}

// The offset is what an earlier download saved and received is what this transfer has brought so
// far; together they say where the next bytes would go.
void checkBodyBounds(const std::optional<std::int64_t>& contentLength, const std::optional<core::ExpectedFile>& expected,
                     std::int64_t offset, std::int64_t received) {
    const std::optional<std::string> refusal = core::announcedLengthRefusal(contentLength, expected, offset);
    // Tested both ways, so a missing refusal counts as much as a needless one. For an expected
    // 1000 bytes continued at 400, a length of 600 passes and 601 is refused; with either side
    // unknown nothing is refused.
    require(refusal.has_value() == (contentLength && expected && *contentLength != expected->size - offset),
            "exactly an announced length other than the rest of the expected file is refused");
    // The size of the arriving block, 0 to 99999 bytes, is derived from received and so needs no
    // input field of its own.
    const std::size_t arriving = static_cast<std::size_t>(received % 100000);
    const std::size_t fit = core::bytesThatFit(expected, offset, received, arriving);
    require(fit <= arriving, "no more fits than arrives");
    if (!expected) {
        require(fit == arriving, "without an expected file everything fits");
    } else if (fit > 0) {
        // The sum is formed only when something fits: offset and received can each be near 2^63 -
        // 1, and adding them regardless could overflow.
        require(offset + received + static_cast<std::int64_t>(fit) <= expected->size,
                "nothing is written past the expected size");
    }
}

// Feeds the watch and compares each answer with the rule read straight off the history:
// stalled at t exactly when a whole window has passed and less than stallBytes came in
// the last one.
void checkStallWatch(std::int64_t stallBytes, std::uint64_t windowMs, std::string_view steps) {
    struct Point {
        std::uint64_t at;
        std::int64_t total;
    };
    const std::uint64_t start = 1000;
    core::StallWatch watch(stallBytes, windowMs, start);
    // The starting point with 0 bytes gives the rule below a total to count from once the first
    // window has passed.
    std::vector<Point> history{{start, 0}};
    std::uint64_t now = start;
    std::int64_t total = 0;
    std::uint64_t lastDeadline = watch.deadline();
    // Takes the steps in pairs; an odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < steps.size(); i += 2) {
        // The casts keep bytes above 127 from counting as negative. A field holds no NUL, so each
        // step passes 10 to 2550 ms and gains 97 to 24735 bytes, and time moves on at every step.
        now += static_cast<std::uint8_t>(steps[i]) * 10;
        total += static_cast<std::uint8_t>(steps[i + 1]) * 97;
        watch.gained(total, now);
        history.push_back({now, total});
        require(watch.deadline() >= lastDeadline, "the deadline never moves back");
        lastDeadline = watch.deadline();
        // A wrong limit shows at its edge, so the watch is asked now, just before its deadline and
        // at it. Times before now are skipped, as the history already holds later gains.
        for (std::uint64_t t : {now, watch.deadline() - 1, watch.deadline()}) {
            if (t < now) continue;
            std::int64_t before = 0;
            // The points are in time order, so the last match is the total when the window began.
            // With a window of 500 ms and points (1000, 0), (1200, 970) and (1600, 1940), t = 1750
            // looks back to 1250 and finds 970. The window then brought 970 bytes: stalled if
            // stallBytes is 1000, not if it is 970.
            for (const Point& point : history)
                if (point.at + windowMs <= t) before = point.total;
            const bool stalled = t >= start + windowMs && total - before < stallBytes;
            require(watch.stalled(t) == stalled, "stalled exactly when the last window brought too little");
        }
    }
}

}  // namespace

// Numbers are taken before the first text, and each read moves the input on, so the order of these
// statements is the input format. Moving one changes what every later field means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    const auto status = static_cast<unsigned long>(input.number(2));
    core::SavedDownload saved;
    saved.downloadExists = input.flags() & 2;
    saved.companionExists = input.flags() & 4;
    saved.downloadSize = static_cast<std::int64_t>(input.number(8) & sizeMask);
    const auto received = static_cast<std::int64_t>(input.number(8) & sizeMask);
    const auto expectedSize = static_cast<std::int64_t>(input.number(8) & sizeMask);
    // Adding 1 gives 1 to 65536, so neither the byte limit nor the window is ever zero.
    const auto stallBytes = static_cast<std::int64_t>(input.number(2) + 1);
    const auto windowMs = static_cast<std::uint64_t>(input.number(2) + 1);
    const std::string_view lengthText = input.next();
    saved.companionText = input.next();
    const std::string lastModified(input.next());
    const std::string_view contentRange = input.next();

    std::optional<core::ExpectedFile> expected;
    // The digest stays empty here because its text comes late in the input; it is filled in before
    // the binding is checked.
    if (input.flags() & 8) expected = core::ExpectedFile{expectedSize, {}};
    const core::ResumePoint point = core::resumePoint(saved, expected);
    checkResumePoint(saved, point);
    core::TransferState state;
    state.contentLength = core::parseContentLength(lengthText);
    checkContentLength(lengthText, state.contentLength);
    state.requestFailure = input.next();
    state.error = input.next();
    state.received = received;

    bool complete = false;
    // The stamp must match this answer's Last-Modified; otherwise resumeOffset keeps its initial
    // value and the range answer is not judged.
    if (core::continuesDownload(point.stamp, lastModified)) {
        require(point.stamp == lastModified, "only an unchanged file is continued");
        // A missing or refused Content-Length counts as a total of 0 here.
        const std::int64_t totalSize = state.contentLength.value_or(0);
        state.resumeOffset = point.offset;
        switch (core::judgeRangeAnswer(status, contentRange, point.offset, totalSize)) {
            case core::RangeAnswer::Append:
                require(status == 206, "only a partial answer is appended");
                break;
            case core::RangeAnswer::Complete:
                require(status == 416 && point.offset == totalSize, "only a whole download counts as complete");
                // Everything is already saved, so no bytes count as received, while resumeOffset
                // still stands for the whole file.
                state.received = 0;
                complete = true;
                break;
            case core::RangeAnswer::StartOver:
                // The body now replaces the saved bytes, so the bounds and the verdict below must
                // count from the start of the file.
                state.resumeOffset = 0;
                break;
        }
    }
    // Runs after the range answer is judged, because that decides which offset the body is written
    // at.
    checkBodyBounds(state.contentLength, expected, state.resumeOffset, state.received);
    // Checked for any stamp, even when the download is not continued. Counting the line feeds
    // makes sure the stamp adds no header line of its own.
    if (!point.stamp.empty()) {
        const std::string header = core::rangeHeader(point.offset, state.contentLength.value_or(0), point.stamp);
        require(header.ends_with("\r\nIf-Range: " + point.stamp + "\r\n") &&
                    std::count(header.begin(), header.end(), '\n') == 2,
                "a range request is two header lines, the second If-Range with the stamp");
    }
    if (state.received % 3 == 0) state.refusal = "refused";
    const core::TransferVerdict verdict = core::judgeTransfer(state);
    // The reason is empty exactly when the file is done, so a caller can rely on either one.
    require(verdict.fileDone == verdict.reason.empty(), "a transfer that is not done says why");
    if (!state.refusal.empty()) require(!verdict.fileDone, "a refused transfer is never done");
    if (complete && state.contentLength && state.error.empty() && state.requestFailure.empty() &&
        state.refusal.empty())
        require(verdict.fileDone, "a complete download is done");
    if (verdict.fileDone) require(state.contentLength.has_value(), "no transfer is done without a Content-Length");

    checkAddress(input.next());
    if (expected) expected->digestHex = input.next();
    // The resume point is worked out again because the expected file now has its digest; the
    // earlier one was made without it.
    checkResumeBinding(saved, expected, core::resumePoint(saved, expected));
    // The Last-Modified text serves as the stamp, the role it has when a download is continued.
    checkCompanion(lastModified, expected);
    checkStallWatch(stallBytes, windowMs, input.next());
    return 0;
}
