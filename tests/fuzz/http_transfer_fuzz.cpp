// What a server and the files of an earlier download tell the download component, taken
// through its decisions in the order a transfer makes them, and the address split.
// Input: a flag byte (bit 1: the download exists, bit 2: its ".log" companion exists),
// then the HTTP status (2 bytes), the download's size and the bytes received (8 bytes
// each, the top bit dropped: sizes are never negative), then NUL-separated texts: the
// Content-Length, the companion's content, the Last-Modified value, the Content-Range,
// a request failure, a transfer error and a URL.
#include "core/http_transfer.h"
#include "core/url.h"

#include "fuzz_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzz::require;

constexpr std::uint64_t sizeMask = ~std::uint64_t{0} >> 1;

std::string_view withoutBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void checkContentLength(std::string_view text, const std::optional<std::int64_t>& length) {
    const std::string_view digits = withoutBlanks(text);
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!length) {
        const std::size_t significant = digits.size() - std::min(digits.find_first_not_of('0'), digits.size());
        require(!allDigits || significant >= 19, "a whole number that fits is a Content-Length");
        return;
    }
    require(allDigits, "a Content-Length is digits between blanks");
    const std::size_t first = digits.find_first_not_of('0');
    require(std::to_string(*length) == (first == std::string_view::npos ? "0" : digits.substr(first)),
            "a Content-Length has the value of its digits");
}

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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    const auto status = static_cast<unsigned long>(input.number(2));
    core::SavedDownload saved;
    saved.downloadExists = input.flags() & 2;
    saved.companionExists = input.flags() & 4;
    saved.downloadSize = static_cast<std::int64_t>(input.number(8) & sizeMask);
    const auto received = static_cast<std::int64_t>(input.number(8) & sizeMask);
    const std::string_view lengthText = input.next();
    saved.companionText = input.next();
    const std::string lastModified(input.next());
    const std::string_view contentRange = input.next();

    const core::ResumePoint point = core::resumePoint(saved);
    checkResumePoint(saved, point);
    core::TransferState state;
    state.contentLength = core::parseContentLength(lengthText);
    checkContentLength(lengthText, state.contentLength);
    state.requestFailure = input.next();
    state.error = input.next();
    state.received = received;

    bool complete = false;
    if (core::continuesDownload(point.stamp, lastModified)) {
        require(point.stamp == lastModified, "only an unchanged file is continued");
        const std::int64_t totalSize = state.contentLength.value_or(0);
        state.resumeOffset = point.offset;
        switch (core::judgeRangeAnswer(status, contentRange, point.offset, totalSize)) {
            case core::RangeAnswer::Append:
                require(status == 206, "only a partial answer is appended");
                break;
            case core::RangeAnswer::Complete:
                require(status == 416 && point.offset == totalSize, "only a whole download counts as complete");
                state.received = 0;
                complete = true;
                break;
            case core::RangeAnswer::StartOver:
                state.resumeOffset = 0;
                break;
        }
    }
    const core::TransferVerdict verdict = core::judgeTransfer(state);
    require(verdict.fileDone == verdict.reason.empty(), "a transfer that is not done says why");
    if (complete && state.contentLength && state.error.empty() && state.requestFailure.empty())
        require(verdict.fileDone, "a complete download is done");
    if (verdict.fileDone) require(state.contentLength.has_value(), "no transfer is done without a Content-Length");

    checkAddress(input.next());
    return 0;
}
