/*
 * Turns the outcome of watching a newly installed program into a verdict, and keeps the text
 * record of releases refused on this machine. healthVerdict is a pure function of the HealthWatch
 * it is given, so it can be asked again as time passes until it stops answering watching.
 * parseRefusedReleases and refusedReleasesText read and write the same line format, and
 * refusesRelease looks a release up in the resulting set.
 */
#include "core/health_check.h"

#include "core/decimal_text.h"
#include "core/text_lines.h"

#include <algorithm>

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
    // An exit code decides before the clock is looked at: a program that ended with 0 is confirmed
    // at once, without waiting out the time.
    if (watch.exitCode) return *watch.exitCode == 0 ? HealthVerdict::confirmed : HealthVerdict::takenBack;
    if (watch.elapsedMs >= std::uint64_t{watch.seconds} * 1000) return HealthVerdict::confirmed;
    return HealthVerdict::watching;
}

namespace {

std::optional<ReleasePlace> parseRefusedPlace(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        const std::optional<ReleaseNumber> release = parseReleaseNumber(line);
        if (!release) return std::nullopt;
        return ReleasePlace{.keysVersion = 0, .release = *release};
    }
    const std::optional<KeysVersion> keysVersion = parseReleaseNumber(line.substr(0, colon));
    const std::optional<ReleaseNumber> release = parseReleaseNumber(line.substr(colon + 1));
    if (!keysVersion || !release) return std::nullopt;
    return ReleasePlace{.keysVersion = *keysVersion, .release = *release};
}

}  // namespace

std::optional<std::set<ReleasePlace>> parseRefusedReleases(std::string_view text) {
    const std::optional<std::vector<std::string_view>> lines = recordLines(text);
    if (!lines) return std::nullopt;
    std::set<ReleasePlace> releases;
    // One unreadable line voids the whole record, while a repeated line simply merges in the set.
    for (std::string_view line : *lines) {
        const std::optional<ReleasePlace> release = parseRefusedPlace(line);
        if (!release) return std::nullopt;
        releases.insert(*release);
    }
    return releases;
}

std::string refusedReleasesText(const std::set<ReleasePlace>& releases) {
    std::string text;
    for (const ReleasePlace& place : releases) {
        // Keys version 0 is left out, so a bare number read from an older record is written back
        // unchanged: {0, 7} gives "7" and {2, 7} gives "2:7".
        if (place.keysVersion != 0) text += std::to_string(place.keysVersion) + ":";
        text += std::to_string(place.release) + "\r\n";
    }
    return text;
}

bool refusesRelease(const std::set<ReleasePlace>& refused, ReleasePlace release, bool byPlace) {
    if (byPlace) return refused.contains(release);
    return std::any_of(refused.begin(), refused.end(),
                       [&](const ReleasePlace& place) { return place.release == release.release; });
}

}  // namespace core
