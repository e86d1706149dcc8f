#include "core/http_transfer.h"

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
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        int digit = text[digits] - '0';
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

ResumePoint resumePoint(const SavedDownload& saved) {
    if (!saved.downloadExists || !saved.companionExists) return {};
    std::string stamp = firstLine(saved.companionText);
    if (stamp.empty()) return {};
    return {stamp, saved.downloadSize};
}

std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find_first_of("\r\n"))); }

std::optional<std::int64_t> parseContentLength(std::string_view text) {
    text = trimBlanks(text);
    std::optional<std::int64_t> value = takeNumber(text);
    if (!value || !text.empty()) return std::nullopt;
    return value;
}

bool continuesDownload(const std::string& savedStamp, const std::string& lastModified) {
    return !savedStamp.empty() && savedStamp == lastModified;
}

std::string rangeHeader(std::int64_t offset, std::int64_t totalSize) {
    return "RANGE: bytes=" + std::to_string(offset) + "-" + std::to_string(totalSize) + "\r\n";
}

RangeAnswer judgeRangeAnswer(unsigned long status, std::string_view contentRange, std::int64_t offset,
                             std::int64_t totalSize) {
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
    if (!state.error.empty()) {
        if (state.contentLength) return {true, {}};
        return {false, state.error};
    }
    if (!state.requestFailure.empty()) return {false, state.requestFailure};
    if (!state.contentLength) return {false, "no Content-Length in the answer"};
    std::int64_t expected = *state.contentLength - state.resumeOffset;
    if (state.received != expected)
        return {false, "received " + std::to_string(state.received) + " of " + std::to_string(expected) + " bytes"};
    return {true, {}};
}

}  // namespace core
