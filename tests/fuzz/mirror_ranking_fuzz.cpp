// The mirror list and the speed test's results, as the updater chooses its mirror, and the
// host lookup name made from a host text. Input: a flag byte choosing the code page, then
// NUL-separated texts: the host, then a time and a URL for each mirror.
#include "core/ansi_text.h"
#include "core/mirror_ranking.h"
#include "core/update_urls.h"

#include "fuzz_input.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzz::require;

std::string folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void checkChoice(std::vector<core::MirrorTime> mirrors) {
    const std::optional<std::string> fastest = core::fastestMirror(mirrors);
    require(fastest.has_value() == !mirrors.empty(), "there is a choice whenever there are mirrors");
    std::vector<std::string> ranked = core::rankedMirrors(mirrors);
    require(ranked.empty() ? !fastest : ranked.front() == *fastest, "the ranking starts with the choice");
    std::vector<std::string> listed;
    for (const core::MirrorTime& mirror : mirrors) listed.push_back(mirror.url);
    std::sort(ranked.begin(), ranked.end());
    std::sort(listed.begin(), listed.end());
    require(ranked == listed, "the ranking holds every mirror once");
    if (!fastest) return;
    require(std::any_of(mirrors.begin(), mirrors.end(), [&](const auto& m) { return m.url == *fastest; }),
            "the choice is one of the mirrors");
    // The order of the results only breaks ties between URLs that differ in letter case.
    std::reverse(mirrors.begin(), mirrors.end());
    require(folded(*core::fastestMirror(mirrors)) == folded(*fastest), "the choice does not depend on the order");
}

void checkLookupName(std::string_view host, const core::LeadBytes& lead) {
    const std::optional<std::string> name = core::hostLookupName(host, lead);
    if (!name) {
        require(host.size() > 255, "only a long host text fails the lookup");
        return;
    }
    require(name->size() <= 255 && name->size() <= host.size(), "a lookup name is at most 255 characters");
    require(core::findAnsi(*name, "/", lead) == std::string::npos, "a lookup name has no /");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    checkLookupName(input.next(), input.leadBytes());
    std::vector<core::MirrorTime> mirrors;
    while (!input.rest().empty()) {
        core::MirrorTime mirror;
        mirror.time = input.next();
        mirror.url = input.next();
        mirrors.push_back(std::move(mirror));
    }
    checkChoice(std::move(mirrors));
    return 0;
}
