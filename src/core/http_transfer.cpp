/*
 * Makes the decisions of a resumable download as plain functions over values the caller gathers.
 * resumePoint turns the saved files into a stamp and an offset, rangeHeader asks for the rest from
 * there, and judgeRangeAnswer tells whether the reply may be appended. While the body arrives,
 * bytesThatFit bounds it and StallWatch times it; judgeTransfer then weighs the outcome.
 * companionText and companionBinding are the two sides of one file format and must change
 * together. StallWatch alone keeps state between calls.
 */
#include "core/http_transfer.h"

#include "core/ascii_case.h"
#include "core/decimal_text.h"

#include <algorithm>
#include <limits>

namespace core {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Leading decimal digits of `text` as a number, consumed from it; none when there are no
// digits or the value does not fit.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
    // When the text is digits to its end the search returns npos, which min turns into the text's
    // size.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const std::optional<std::uint64_t> value =
        parseDecimal(text.substr(0, digits), std::numeric_limits<std::int64_t>::max(), LeadingZeros::taken);
    // On failure the text is left unconsumed, so the caller still sees all of it.
    if (!value) return std::nullopt;
    text.remove_prefix(digits);
    return static_cast<std::int64_t>(*value);
}

// The text after the first line break (CR LF, LF or CR), up to the next one.
std::string_view secondLine(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return {};
    // CR LF counts as one break. Taking it for two would make the second line empty and lose the
    // binding.
    text.remove_prefix(text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string bytes(std::int64_t count) { return std::to_string(count) + " 字节"; }

// Whole seconds are shown as seconds, anything else as exact milliseconds: 60000 reads as 60
// seconds, 1500 stays 1500 milliseconds.
std::string duration(std::uint64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
}

}  // namespace

ResumePoint resumePoint(const SavedDownload& saved, const std::optional<ExpectedFile>& expected) {
    if (!saved.downloadExists || !saved.companionExists) return {};
    std::string stamp = firstLine(saved.companionText);
    if (stamp.empty()) return {};
    if (expected) {
        std::optional<ExpectedFile> binding = companionBinding(saved.companionText);
        // A saved file longer than expected cannot be a beginning of it. One of exactly the
        // expected size is kept: its range request can end as RangeAnswer::Complete.
        if (!binding || !sameFile(*binding, *expected) || saved.downloadSize > expected->size) return {};
    }
    return {stamp, saved.downloadSize};
}

std::string companionText(const std::string& stamp, const std::optional<ExpectedFile>& expected) {
    std::string text = stamp + "\r\n";
    if (!expected) return text;
    text += std::to_string(expected->size);
    if (!expected->digestHex.empty()) text += " " + expected->digestHex;
    return text + "\r\n";
}

std::optional<ExpectedFile> companionBinding(std::string_view companionText) {
    std::string_view line = secondLine(companionText);
    std::optional<std::int64_t> size = takeNumber(line);
    if (!size) return std::nullopt;
    // A size alone gives an empty digest, which sameFile matches only with an expected file that
    // has no digest either.
    if (line.empty()) return ExpectedFile{*size, {}};
    if (line.front() != ' ') return std::nullopt;
    line.remove_prefix(1);
    if (line.empty() || line.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    return ExpectedFile{*size, std::string(line)};
}

bool sameFile(const ExpectedFile& binding, const ExpectedFile& expected) {
    return binding.size == expected.size && equalsNoCase(binding.digestHex, expected.digestHex);
}

std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find_first_of("\r\n"))); }

std::optional<std::int64_t> parseContentLength(std::string_view text) {
    text = trimBlanks(text);
    std::optional<std::int64_t> value = takeNumber(text);
    // Whatever follows the digits refuses the value, so "12 3" is not read as 12.
    if (!value || !text.empty()) return std::nullopt;
    return value;
}

bool continuesDownload(const std::string& savedStamp, const std::string& lastModified) {
    return !savedStamp.empty() && savedStamp == lastModified;
}

// The range's end is the total size, one past the last byte's index. With a complete file of 1000
// bytes the request is "1000-1000", which starts beyond the file and lets the server answer 416.
std::string rangeHeader(std::int64_t offset, std::int64_t totalSize, const std::string& stamp) {
    return "RANGE: bytes=" + std::to_string(offset) + "-" + std::to_string(totalSize) + "\r\nIf-Range: " + stamp +
           "\r\n";
}

std::optional<std::string> announcedLengthRefusal(const std::optional<std::int64_t>& contentLength,
                                                  const std::optional<ExpectedFile>& expected, std::int64_t offset) {
    if (!contentLength || !expected) return std::nullopt;
    // The announced length is that of this body alone: for a file of 1000 bytes continued at 400,
    // it must be 600.
    const std::int64_t due = expected->size - offset;
    if (*contentLength == due) return std::nullopt;
    return "服务器声明的大小与列表不符(声明 " + bytes(*contentLength) + ", 应为 " + bytes(due) + ")";
}

std::size_t bytesThatFit(const std::optional<ExpectedFile>& expected, std::int64_t offset, std::int64_t received,
                         std::size_t arriving) {
    if (!expected) return arriving;
    // Both the bytes saved earlier and those of this body use up the size: 1000 expected, 400
    // saved and 550 received leave room for 50.
    const std::int64_t room = expected->size - offset - received;
    if (room <= 0) return 0;
    return static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(arriving)));
}

std::string oversizeReason(std::int64_t expectedSize) {
    return "收到的数据超出列表中的大小(" + bytes(expectedSize) + ")";
}

// The start counts as a sample with total 0, so deadline() has a first sample to read before any
// byte arrives.
StallWatch::StallWatch(std::int64_t stallBytes, std::uint64_t windowMs, std::uint64_t startMs)
    : stallBytes_(stallBytes), windowMs_(windowMs), samples_{{startMs, 0}} {}

void StallWatch::gained(std::int64_t total, std::uint64_t nowMs) {
    // A call without new bytes changes nothing and so does not put off the deadline.
    if (total <= total_) return;
    total_ = total;
    // The new sample goes in before old ones are dropped: with a positive stallBytes_ it stays, so
    // the deque is never empty. With stallBytes_ 100, totals 0 at time 0, 50 at 10 and 120 at 20
    // drop only the first, and the window then runs from time 10.
    samples_.push_back({nowMs, total});
    while (samples_.front().total <= total_ - stallBytes_) samples_.pop_front();
}

std::uint64_t StallWatch::deadline() const { return samples_.front().at + windowMs_; }

std::string StallWatch::reason() const {
    return "传输停滞(" + duration(windowMs_) + "内不足 " + bytes(stallBytes_) + ")";
}

std::uint64_t transferTimeLimitMs(std::int64_t size, std::int64_t floorBytesPerSecond, std::uint32_t allowanceMs) {
    constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
    // A floor beyond this (no line is that fast) is taken as this, so that the remainder's
    // milliseconds below can be counted.
    const std::uint64_t rate = std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(std::max<std::int64_t>(floorBytesPerSecond, 1)), 1, kNever / 1000);
    const std::uint64_t whole = bytes / rate;
    // The remainder is rounded up to a millisecond. For 40000 bytes at 16384 a second, whole is 2
    // and the remaining 7232 bytes give 442, so with an allowance of 120000 the limit is 122442.
    const std::uint64_t part = (bytes % rate * 1000 + rate - 1) / rate;
    // Checked by division before multiplying, since the sum itself would wrap.
    if (whole > (kNever - part - allowanceMs) / 1000) return kNever;
    return whole * 1000 + part + allowanceMs;
}

std::string tooSlowReason(std::uint64_t limitMs) { return "下载过慢(" + duration(limitMs) + "内未完成)"; }

std::string noBodyReason(std::uint32_t timeoutMs) { return "等待数据超时(" + duration(timeoutMs) + "内未收到文件内容)"; }

RangeAnswer judgeRangeAnswer(unsigned long status, std::string_view contentRange, std::int64_t offset,
                             std::int64_t totalSize) {
    // 416 means a finished file only when the offset equals the total size; with any other offset
    // the download starts over.
    if (status == 416 && offset == totalSize) return RangeAnswer::Complete;
    if (status != 206) return RangeAnswer::StartOver;
    // "bytes FIRST-LAST/LENGTH"; only FIRST matters here.
    std::string_view rest = trimBlanks(contentRange);
    if (!startsWithNoCase(rest, "bytes")) return RangeAnswer::StartOver;
    rest = trimBlanks(rest.substr(5));
    std::optional<std::int64_t> first = takeNumber(rest);
    bool fromOffset = first && *first == offset && !rest.empty() && rest.front() == '-';
    return fromOffset ? RangeAnswer::Append : RangeAnswer::StartOver;
}

TransferVerdict judgeTransfer(const TransferState& state) {
    // The order matters: a refusal outranks an error, and both outrank a failed request, so the
    // reason given is the first of these that is set.
    if (!state.refusal.empty()) return {false, state.refusal};
    if (!state.error.empty()) {
        if (state.contentLength) return {true, {}};
        return {false, state.error};
    }
    if (!state.requestFailure.empty()) return {false, state.requestFailure};
    if (!state.contentLength) return {false, "服务器未声明文件大小"};
    // Here contentLength stands for the whole file, saved bytes included: 1000 with a resume
    // offset of 400 needs exactly 600 received.
    std::int64_t expected = *state.contentLength - state.resumeOffset;
    if (state.received != expected)
        return {false, "只收到 " + std::to_string(state.received) + " / " + bytes(expected)};
    return {true, {}};
}

}  // namespace core
