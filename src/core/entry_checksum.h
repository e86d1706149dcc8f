#pragma once
#include "core/sha256.h"
#include "core/update_entry.h"

#include <optional>
#include <string_view>

namespace core {

// Whether every line of the update list must pin its file with a SHA-256. A signed list
// must: a line without one would let any server hand out any file of the right size.
enum class ChecksumDemand { optional, required };

struct EntryChecksum {
    // The digest the file must have; none when the line carries no checksum to hold it to.
    std::optional<Sha256Digest> digest;
    // Set when the line is to be refused: a short reason for the log, in Chinese, UTF-8.
    std::optional<std::string_view> refusal;
};

// The checksum of a listed file, from the line's fourth field. Where a checksum is only
// optional, a fourth field that is no SHA-256 is ignored, as every fourth field was before
// lists carried checksums; where one is required, a missing or malformed one refuses the line.
EntryChecksum entryChecksum(const UpdateEntry& entry, ChecksumDemand demand);

}  // namespace core
