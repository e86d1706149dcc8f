// The release manifest "release.txt" as the updater downloads it: the whole input is the
// file. Its signature is checked over its bytes before the parse, but the parse still runs
// on every run with a key, on whatever a server sent. An accepted manifest must say what
// its text says and nothing else: written back, it parses to the same.
#include "core/release_manifest.h"

#include "fuzz_input.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzz::require;

// Compares field by field, so a field added to the manifest must be added here too, or the round
// trip would lose it unnoticed.
bool sameManifest(const core::ReleaseManifest& a, const core::ReleaseManifest& b) {
    return a.release == b.release && a.expires == b.expires && a.keysVersion == b.keysVersion &&
           a.rollout == b.rollout && a.listDigests == b.listDigests;
}

// The reserved keys are spelled out here instead of being asked of the parser, so a parser that
// took one of them for a list name is caught.
bool isKeyOfItsOwn(std::string_view key) {
    return key == "format" || key == "release" || key == "expires" || key == "keys" || key == "rollout";
}

void checkLists(const core::ReleaseManifest& manifest) {
    for (const auto& [name, digest] : manifest.listDigests) {
        require(!name.empty() && name.find_first_of("=\r\n") == std::string::npos,
                "a list name is a whole key: not empty, no \"=\" and no line break");
        require(!isKeyOfItsOwn(name), "the manifest's own keys are never list names");
        // Only the answer notInManifest is ruled out; whatever else the call says about the empty
        // third argument is accepted.
        require(core::listRefusal(manifest, name, "") != core::ListRefusal::notInManifest,
                "a listed name is in the manifest");
    }
    // The loop above has shown that no listed name contains "=", so this lookup has to miss.
    require(core::listRefusal(manifest, "=", "") == core::ListRefusal::notInManifest,
            "a name no line can hold is in no manifest");
}

void checkExpiry(const core::ReleaseManifest& manifest) {
    if (!manifest.expires) return;
    // Must come before the conversion to sys_days below, which gives no meaningful day for a date
    // that is not real.
    require(manifest.expires->ok(), "an expiry is a real date");
    require(core::parseManifestDate(core::manifestDateText(*manifest.expires)) == manifest.expires,
            "an expiry written back reads back");
    // Counted in days so that adding one carries over month and year ends: 31 December becomes 1
    // January of the next year.
    const std::chrono::sys_days last{*manifest.expires};
    require(!core::isExpired(manifest, *manifest.expires), "the last day is still valid");
    require(core::isExpired(manifest, std::chrono::year_month_day{last + std::chrono::days{1}}),
            "the day after the last has expired");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const core::ManifestParse parse = core::parseReleaseManifest(text);
    if (!parse.manifest) {
        require(!core::manifestReason(parse.refusal).empty(), "a refusal has a reason");
        return 0;
    }
    const core::ReleaseManifest& manifest = *parse.manifest;
    require(manifest.release >= 1, "a release number counts from 1");
    require(core::parseReleaseNumber(std::to_string(manifest.release)) == manifest.release,
            "a release number written back reads back");
    // The second argument is the recorded release: manifest 7 passes against a recorded 7 and is a
    // downgrade against a recorded 8.
    require(!core::isDowngrade(manifest, manifest.release), "the same release again is no downgrade");
    require(core::isDowngrade(manifest, manifest.release + 1), "a release below the recorded one is a downgrade");
    checkLists(manifest);
    checkExpiry(manifest);
    // This text may differ from the input, so it is compared only with the second writing below,
    // never with what was downloaded.
    const std::string written = core::releaseManifestText(manifest);
    const core::ManifestParse again = core::parseReleaseManifest(written);
    require(again.manifest && sameManifest(*again.manifest, manifest), "a manifest written back parses to the same");
    // Comparing the texts also catches a difference in writing that sameManifest does not look at.
    require(core::releaseManifestText(*again.manifest) == written, "a written manifest is written the same again");
    return 0;
}
