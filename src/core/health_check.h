#pragma once
#include "core/release_manifest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The health check after an install: with `HealthCheckSeconds` in "UpdateConFig.ini", the
// updater starts the main program of a release it has just put in place and watches it for
// that long before the release stands. A program that ends with a non-zero exit code within
// that time (a crash gives one) has the release taken back, and the release is refused on
// this machine from then on.
namespace core {

// The longest watch the configuration may ask for: a day.
inline constexpr std::uint32_t maxHealthCheckSeconds = 86400;

// The configured value: an empty text (the key absent) is 0, no check; otherwise decimal
// digits only, up to maxHealthCheckSeconds. Nothing for any other text.
std::optional<std::uint32_t> parseHealthCheckSeconds(std::string_view text);

// Where the watch of the main program stands.
struct HealthWatch {
    std::uint32_t seconds = 0;       // configured; 0: no check
    bool releaseInstalled = false;   // whether this run put a release in place
    bool started = false;            // whether the main program could be started
    std::optional<std::uint32_t> exitCode;  // set once the program has ended
    std::uint64_t elapsedMs = 0;     // since the program was started
};

enum class HealthVerdict {
    notAsked,   // no check configured, or no release installed: the run goes on as without one
    watching,   // the program runs and the time is not over
    confirmed,  // still running at the end, or ended with exit code 0: the release stands
    takenBack,  // ended within the time with another code, or never started
};

HealthVerdict healthVerdict(const HealthWatch& watch);

// The record of the releases this machine refused after a failed check
// ("RefusedReleases.txt" beside the configuration): a release's place a line, CR LF, written
// "K:N" for release N published under keys version K, and "N" alone for keys version 0.
// Records written before places were kept hold numbers alone; each of their lines reads as
// keys version 0.
inline constexpr std::string_view refusedReleasesName = "RefusedReleases.txt";
// Nothing for a text this updater did not write (a line that is no place, a last line
// without its break); an empty text is an empty record.
std::optional<std::set<ReleasePlace>> parseRefusedReleases(std::string_view text);
std::string refusedReleasesText(const std::set<ReleasePlace>& releases);

// Whether the record refuses the release. With a root, by place: a thief's release N under a
// leaked keys version never refuses the publisher's release N under the next one. A line of
// an older record refuses its number under keys version 0 alone; a release it refused before
// that fails its check again is taken back and refused again, by its place. Without a root
// releases are ordered by number, and a number refuses the release under any keys version.
bool refusesRelease(const std::set<ReleasePlace>& refused, ReleasePlace release, bool byPlace);

}  // namespace core
