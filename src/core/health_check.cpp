#include "core/health_check.h"

#include "core/decimal_text.h"
#include "core/text_lines.h"

namespace core {

std::optional<std::uint32_t> parseHealthCheckSeconds(std::string_view text) {
    if (text.empty()) return 0;
    const std::optional<std::uint64_t> seconds = parseDecimal(text, maxHealthCheckSeconds, LeadingZeros::taken);
    if (!seconds) return std::nullopt;
    return static_cast<std::uint32_t>(*seconds);
}

HealthVerdict healthVerdict(const HealthWatch& watch) {
    if (watch.seconds == 0 || !watch.releaseInstalled) return HealthVerdict::notAsked;
    if (!watch.started) return HealthVerdict::takenBack;
    if (watch.exitCode) return *watch.exitCode == 0 ? HealthVerdict::confirmed : HealthVerdict::takenBack;
    if (watch.elapsedMs >= std::uint64_t{watch.seconds} * 1000) return HealthVerdict::confirmed;
    return HealthVerdict::watching;
}

std::optional<std::set<ReleaseNumber>> parseRefusedReleases(std::string_view text) {
    const std::optional<std::vector<std::string_view>> lines = recordLines(text);
    if (!lines) return std::nullopt;
    std::set<ReleaseNumber> releases;
    for (std::string_view line : *lines) {
        const std::optional<ReleaseNumber> release = parseReleaseNumber(line);
        if (!release) return std::nullopt;
        releases.insert(*release);
    }
    return releases;
}

std::string refusedReleasesText(const std::set<ReleaseNumber>& releases) {
    std::string text;
    for (ReleaseNumber release : releases) text += std::to_string(release) + "\r\n";
    return text;
}

}  // namespace core
