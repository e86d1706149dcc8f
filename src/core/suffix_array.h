#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The suffix array of a file: the starts of all its suffixes in sorted order, which finds
// the longest match of any text in the file by binary search. Only the patch maker uses it.
namespace core {

// Sorts by prefix doubling: each round orders the suffixes by twice as many bytes as the
// last, with two counting sorts, so a round is linear and the rounds are as many as the
// bits of the longest repeat. Holds three 32-bit words per byte: bytes.size() < 2^31.
std::vector<std::uint32_t> suffixArray(std::span<const std::uint8_t> bytes);

// The longest prefix of `text` that occurs in `bytes`, found in the suffix array `sorted`.
struct LongestMatch {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
};
LongestMatch longestMatch(std::span<const std::uint8_t> bytes, const std::vector<std::uint32_t>& sorted,
                          std::span<const std::uint8_t> text);

}  // namespace core
