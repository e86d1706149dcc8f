#include "core/pe_labels.h"

#include "core/suffix_array.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace core {
namespace {

// Fewer bytes in common after two references than this says nothing of their being one.
constexpr std::uint32_t shortestContext = 8;
constexpr std::size_t longestContext = 64;

struct Reference {
    std::uint32_t at;
    std::uint32_t target;
    std::uint32_t width;
};

std::vector<Reference> referencesOf(const PeReferences& references) {
    std::vector<Reference> all;
    const std::uint32_t absoluteWidth = references.wide ? 8 : 4;
    for (std::size_t i = 0; i < references.relative.size(); ++i)
        all.push_back({references.relative[i], references.relativeTargets[i], 4});
    for (std::size_t i = 0; i < references.absolute.size(); ++i)
        all.push_back({references.absolute[i], references.absoluteTargets[i], absoluteWidth});
    return all;
}

// Targets left unpaired between two paired ones take, in order, the free indices between
// theirs: a target added or dropped between them shifts none of the others.
void fillBetweenPairs(LabelTable& labels, std::vector<bool>& indexTaken, const std::vector<std::uint32_t>& sortedTargets) {
    const auto baseCount = static_cast<std::uint32_t>(indexTaken.size());
    // For each target, the index of the next paired one at or after it.
    std::vector<std::uint32_t> nextPaired(sortedTargets.size() + 1, baseCount);
    for (std::size_t i = sortedTargets.size(); i-- > 0;) {
        const auto found = labels.indexOf.find(sortedTargets[i]);
        nextPaired[i] = found != labels.indexOf.end() ? found->second : nextPaired[i + 1];
    }
    std::uint32_t cursor = 0;
    for (std::size_t i = 0; i < sortedTargets.size(); ++i) {
        const auto found = labels.indexOf.find(sortedTargets[i]);
        if (found != labels.indexOf.end()) {
            cursor = found->second + 1;
            continue;
        }
        if (cursor < nextPaired[i] && cursor < baseCount && !indexTaken[cursor]) {
            indexTaken[cursor] = true;
            labels.indexOf.emplace(sortedTargets[i], cursor);
            ++cursor;
        }
    }
}

// The table for the target as the references' contexts pair its targets with the base's,
// the contexts read in `base` (with its suffix array `sorted`) and `target`.
LabelTable pairedLabels(std::span<const std::uint8_t> base, const std::vector<std::uint32_t>& sorted,
                        const PeReferences& baseReferences, const LabelTable& baseLabels,
                        std::span<const std::uint8_t> target, const PeReferences& targetReferences) {
    std::map<std::uint32_t, std::uint32_t> baseTargetAt;  // (place, width) -> target, by place
    std::map<std::uint32_t, std::uint32_t> baseWidthAt;
    for (const Reference& r : referencesOf(baseReferences)) {
        baseTargetAt.emplace(r.at, r.target);
        baseWidthAt.emplace(r.at, r.width);
    }
    // Votes: (new target, base target) -> references that pair them.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> votes;
    for (const Reference& r : referencesOf(targetReferences)) {
        const std::size_t after = std::size_t{r.at} + r.width;
        const std::span<const std::uint8_t> context =
            target.subspan(after, std::min(longestContext, target.size() - after));
        const LongestMatch match = longestMatch(base, sorted, context);
        if (match.length < shortestContext || match.at < r.width) continue;
        const std::uint32_t baseAt = match.at - r.width;
        const auto found = baseTargetAt.find(baseAt);
        if (found == baseTargetAt.end() || baseWidthAt.at(baseAt) != r.width) continue;
        ++votes[{r.target, found->second}];
    }
    // The strongest pairs first; each target and each base index is paired once.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pairs;
    for (const auto& [key, count] : votes) pairs.emplace_back(count, key.first, key.second);
    std::ranges::sort(pairs, [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b)
                                                : std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
    });
    LabelTable labels;
    std::vector<bool> indexTaken(baseLabels.addresses.size());
    for (const auto& [count, newTarget, baseTarget] : pairs) {
        const std::uint32_t index = baseLabels.indexOf.at(baseTarget);
        if (indexTaken[index] || labels.indexOf.contains(newTarget)) continue;
        indexTaken[index] = true;
        labels.indexOf.emplace(newTarget, index);
    }
    fillBetweenPairs(labels, indexTaken, sortedLabels(targetReferences).addresses);
    labels.addresses.resize(baseLabels.addresses.size());
    for (const auto& [address, index] : labels.indexOf) labels.addresses[index] = address;
    for (std::size_t i = 0; i < indexTaken.size(); ++i) {
        if (indexTaken[i]) continue;
        labels.addresses[i] = i == 0 ? baseLabels.addresses[0]
                                     : labels.addresses[i - 1] + (baseLabels.addresses[i] - baseLabels.addresses[i - 1]);
    }
    const LabelTable all = sortedLabels(targetReferences);
    for (std::uint32_t address : all.addresses) {
        if (labels.indexOf.contains(address)) continue;
        labels.indexOf.emplace(address, static_cast<std::uint32_t>(labels.addresses.size()));
        labels.addresses.push_back(address);
    }
    return labels;
}

// Rounds of pairing: the first reads the contexts in the files, where a reference's context
// often holds another reference whose bytes changed; the later ones in the reference forms
// the round before gave, where the references paired so far have the same bytes.
constexpr int pairingRounds = 3;

}  // namespace

LabelTable targetLabels(std::span<const std::uint8_t> base, const PeReferences& baseReferences,
                        const LabelTable& baseLabels, std::span<const std::uint8_t> target,
                        const PeReferences& targetReferences) {
    LabelTable labels = pairedLabels(base, suffixArray(base), baseReferences, baseLabels, target, targetReferences);
    const std::vector<std::uint8_t> baseForm = referenceForm(base, baseReferences, baseLabels);
    const std::vector<std::uint32_t> sorted = suffixArray(baseForm);
    for (int round = 1; round < pairingRounds; ++round) {
        const std::vector<std::uint8_t> targetForm = referenceForm(target, targetReferences, labels);
        labels = pairedLabels(baseForm, sorted, baseReferences, baseLabels, targetForm, targetReferences);
    }
    return labels;
}

}  // namespace core
