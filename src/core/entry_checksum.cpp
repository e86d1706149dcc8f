/*
 * Turns a list line's fourth field into a digest, a refusal or neither; the demand matters only
 * when no digest can be read.
 */
#include "core/entry_checksum.h"

namespace core {

EntryChecksum entryChecksum(const UpdateEntry& entry, ChecksumDemand demand) {
    const bool required = demand == ChecksumDemand::required;
    if (!entry.fourthField) {
        if (required) return {std::nullopt, "缺少SHA-256校验值"};
        return {};
    }
    const Sha256FieldParse field = parseSha256Field(*entry.fourthField);
    if (field.digest) return {field.digest, std::nullopt};
    if (required) return {std::nullopt, sha256FieldReason(field.refusal)};
    return {};
}

}  // namespace core
