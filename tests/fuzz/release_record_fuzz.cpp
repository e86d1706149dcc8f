// The release record "InstalledRelease.txt" beside the configuration, read at every run
// with a key from a folder other users may be able to write: the whole input is the file.
// A record is a number from 1 in plain digits with at most one line break after it; the
// record the updater writes for that number reads back as it.
#include "core/release_manifest.h"

#include "fuzz_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<core::ReleaseNumber> release = core::parseReleaseRecord(text);
    if (!release) return 0;
    fuzz::require(*release >= 1, "a release counts from 1");
    const std::string number = std::to_string(*release);
    fuzz::require(text == number || text == number + "\n" || text == number + "\r\n",
            "a record is the number's digits and at most one line break");
    fuzz::require(core::parseReleaseRecord(core::releaseRecordText(*release)) == release,
            "the record written for a release reads back as it");
    return 0;
}
