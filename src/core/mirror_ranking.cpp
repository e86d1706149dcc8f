/*
 * Orders mirrors by their measured time, kept as digits, and then by URL. One comparison serves
 * both the single choice and the full ranking, and ties keep the input order in both, so the first
 * ranked URL is the one chosen alone.
 */
#include "core/mirror_ranking.h"

#include "core/ascii_case.h"
#include "core/decimal_text.h"

#include <algorithm>
#include <compare>

namespace core {

namespace {

std::strong_ordering compareUrls(std::string_view a, std::string_view b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned, so that bytes from 0x80 up come after ASCII even where char is
        // signed.
        return static_cast<unsigned char>(lowerAscii(x)) <=> static_cast<unsigned char>(lowerAscii(y));
    });
}

// The time as a number of any length, compared without converting: leading zeros
// dropped, then the shorter digit string is the smaller number.
std::optional<std::string_view> milliseconds(std::string_view time) {
    if (!isDecimalDigits(time)) return std::nullopt;
    std::size_t first = time.find_first_not_of('0');
    // "016" becomes "16"; "000" has no other digit to start at and becomes "0".
    return first == std::string_view::npos ? std::string_view("0") : time.substr(first);
}

std::strong_ordering compareTimes(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    // The sides are swapped so that a time comes first: with only `a` set this is false <=> true,
    // which is less. Two missing times are equal and leave the choice to the URL.
    if (!a || !b) return b.has_value() <=> a.has_value();
    // "95" is below "100" by its length, where text order would put it after.
    if (a->size() != b->size()) return a->size() <=> b->size();
    return *a <=> *b;
}

bool faster(const MirrorTime& a, const MirrorTime& b) {
    std::strong_ordering byTime = compareTimes(milliseconds(a.time), milliseconds(b.time));
    if (byTime != 0) return byTime < 0;
    return compareUrls(a.url, b.url) < 0;
}

}  // namespace

std::string resultItem(const MirrorTime& mirror) { return "0" + mirror.time + "0" + mirror.url; }

std::optional<std::string> fastestMirror(std::span<const MirrorTime> mirrors) {
    if (mirrors.empty()) return std::nullopt;
    return std::min_element(mirrors.begin(), mirrors.end(), faster)->url;
}

std::vector<std::string> rankedMirrors(std::span<const MirrorTime> mirrors) {
    std::vector<MirrorTime> ranked(mirrors.begin(), mirrors.end());
    std::stable_sort(ranked.begin(), ranked.end(), faster);
    std::vector<std::string> urls;
    for (MirrorTime& mirror : ranked) urls.push_back(std::move(mirror.url));
    return urls;
}

bool echoAnswered(const MirrorTime& mirror) {
    std::optional<std::string_view> time = milliseconds(mirror.time);
    return time && *time != "500";
}

}  // namespace core
