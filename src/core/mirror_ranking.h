#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// What the speed test found for one mirror: its URL exactly as listed, and its time text:
// the echo's round trip in whole milliseconds ("16", "0"), "500" for a failed echo, or
// empty when the mirror got no time (no address, or no answer worth the name).
struct MirrorTime {
    std::string time;
    std::string url;
};

// The mirror's item in the result list on the developer page: "0" + time + "0" + URL.
// Items cannot be read back (a time and a URL that starts with a digit run together), so
// the updater keeps the MirrorTime values for the choice.
std::string resultItem(const MirrorTime& mirror);

// The URL of the fastest mirror; nothing for no mirrors. A mirror with a time beats every
// mirror without one, and the smaller number of milliseconds wins ("500" counts as 500).
// Equal times, and mirrors without a time, go by the URL in case-insensitive text order:
// bytes compared by value with A-Z taken as a-z, a shorter text before a longer one that
// it begins. Among URLs that compare equal the earlier result wins. (The sorted list boxes
// order by the user's locale, which agrees for letters and digits but may set punctuation
// elsewhere; the choice never reads them.) A time text that is not decimal digits counts as
// no time.
std::optional<std::string> fastestMirror(std::span<const MirrorTime> mirrors);

// Every mirror's URL, fastest first, in the order fastestMirror chooses by: the order in
// which a file is tried when the mirrors before have failed it.
std::vector<std::string> rankedMirrors(std::span<const MirrorTime> mirrors);

// Whether the mirror's echo came back: a time that is not the failed echo's "500".
bool echoAnswered(const MirrorTime& mirror);

}  // namespace core
