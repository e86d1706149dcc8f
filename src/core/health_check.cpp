#include "core/health_check.h"

namespace core {

std::optional<std::uint32_t> parseHealthCheckSeconds(std::string_view text) {
    if (text.empty()) return 0;
    if (text.size() > 5) return std::nullopt;
    std::uint32_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (seconds > maxHealthCheckSeconds) return std::nullopt;
    return seconds;
}

HealthVerdict healthVerdict(const HealthWatch& watch) {
    if (watch.seconds == 0 || !watch.releaseInstalled) return HealthVerdict::notAsked;
    if (!watch.started) return HealthVerdict::takenBack;
    if (watch.exitCode) return *watch.exitCode == 0 ? HealthVerdict::confirmed : HealthVerdict::takenBack;
    if (watch.elapsedMs >= std::uint64_t{watch.seconds} * 1000) return HealthVerdict::confirmed;
    return HealthVerdict::watching;
}

std::optional<std::set<ReleaseNumber>> parseRefusedReleases(std::string_view text) {
    std::set<ReleaseNumber> releases;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string_view::npos) return std::nullopt;
        const std::optional<ReleaseNumber> release = parseReleaseNumber(text.substr(from, end - from));
        if (!release) return std::nullopt;
        releases.insert(*release);
        from = end + 2;
    }
    return releases;
}

std::string refusedReleasesText(const std::set<ReleaseNumber>& releases) {
    std::string text;
    for (ReleaseNumber release : releases) text += std::to_string(release) + "\r\n";
    return text;
}

}  // namespace core
