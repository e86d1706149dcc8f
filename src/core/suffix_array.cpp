#include "core/suffix_array.h"

#include <algorithm>

namespace core {
namespace {

std::uint32_t commonPrefix(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const auto [end, unused] = std::ranges::mismatch(a, b);
    return static_cast<std::uint32_t>(end - a.begin());
}

}  // namespace

std::vector<std::uint32_t> suffixArray(std::span<const std::uint8_t> bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::vector<std::uint32_t> sorted(n), rank(n), scratch(n);
    if (n == 0) return sorted;
    // Round zero: ordered by the first byte alone.
    std::vector<std::uint32_t> count(std::max<std::uint32_t>(n, 256) + 1);
    for (std::uint32_t i = 0; i < n; ++i) rank[i] = bytes[i];
    for (std::uint32_t i = 0; i < n; ++i) ++count[rank[i] + 1];
    for (std::size_t r = 1; r < count.size(); ++r) count[r] += count[r - 1];
    for (std::uint32_t i = 0; i < n; ++i) sorted[count[rank[i]]++] = i;
    for (std::uint32_t step = 1;; step <<= 1) {
        // By the second half's rank: the suffixes too short to have one come first, then
        // the others in the order the last round left their second halves.
        std::uint32_t filled = 0;
        for (std::uint32_t i = n - std::min(step, n); i < n; ++i) scratch[filled++] = i;
        for (std::uint32_t i = 0; i < n; ++i)
            if (sorted[i] >= step) scratch[filled++] = sorted[i] - step;
        // Stable counting sort by the first half's rank.
        std::ranges::fill(count, 0);
        for (std::uint32_t i = 0; i < n; ++i) ++count[rank[i] + 1];
        for (std::size_t r = 1; r < count.size(); ++r) count[r] += count[r - 1];
        for (std::uint32_t i = 0; i < n; ++i) sorted[count[rank[scratch[i]]]++] = scratch[i];
        // New ranks: equal while both halves are equal.
        const auto pairAt = [&](std::uint32_t i) {
            return std::pair<std::uint32_t, std::int64_t>(rank[i], i + step < n ? std::int64_t{rank[i + step]} : -1);
        };
        scratch[sorted[0]] = 0;
        for (std::uint32_t i = 1; i < n; ++i)
            scratch[sorted[i]] = scratch[sorted[i - 1]] + (pairAt(sorted[i]) != pairAt(sorted[i - 1]) ? 1 : 0);
        rank.swap(scratch);
        if (rank[sorted[n - 1]] == n - 1) return sorted;
    }
}

LongestMatch longestMatch(std::span<const std::uint8_t> bytes, const std::vector<std::uint32_t>& sorted,
                          std::span<const std::uint8_t> text) {
    if (sorted.empty()) return {};
    // The match is found beside where the text would be inserted among the suffixes.
    std::size_t low = 0;
    std::size_t high = sorted.size();
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (std::ranges::lexicographical_compare(bytes.subspan(sorted[middle]), text)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    LongestMatch best{.at = sorted[low], .length = commonPrefix(bytes.subspan(sorted[low]), text)};
    if (high < sorted.size()) {
        const std::uint32_t length = commonPrefix(bytes.subspan(sorted[high]), text);
        if (length > best.length) best = {.at = sorted[high], .length = length};
    }
    return best;
}

}  // namespace core
