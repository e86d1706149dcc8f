// The keys file, its ".sig", the updater's record of its trust and the kept machine number,
// each read as the updater reads them, and the walk of one served version from a fixed
// root. Input: a flag byte (bit 1: sign the keys file with that root, so the walk can pass),
// then NUL-separated texts: the keys file, the ".sig" file, the record, the machine number.
#include "core/release_keys.h"
#include "core/rollout.h"

#include "fuzz_input.h"

#include <string>
#include <string_view>

namespace {

using fuzz::require;

const core::Ed25519KeyPair& root() {
    static const core::Ed25519KeyPair key = core::ed25519KeyPair(core::Ed25519Seed{1});
    return key;
}

bool sameKeys(const core::ReleaseKeys& a, const core::ReleaseKeys& b) {
    return a.version == b.version && a.releaseKeys == b.releaseKeys && a.newRoot == b.newRoot;
}

void checkKeysFile(std::string_view text) {
    const core::KeysParse parse = core::parseReleaseKeys(text);
    if (!parse.keys) return;
    require(parse.keys->version >= 1, "a keys file's version is a whole number from 1 on");
    require(!parse.keys->releaseKeys.empty(), "a keys file lists at least one release key");
    const core::KeysParse again = core::parseReleaseKeys(core::releaseKeysText(*parse.keys));
    require(again.keys && sameKeys(*again.keys, *parse.keys), "a keys file's text reads back as the same file");
}

void checkSignatureFile(std::string_view text) {
    const auto signatures = core::keysSignaturesFromSigFile(text);
    if (!signatures) return;
    require(!signatures->empty() && signatures->size() <= 2, "a signature file holds one or two signatures");
    require(core::keysSignaturesFromSigFile(core::keysSignatureText(*signatures)) == signatures,
            "signatures written read back as themselves");
}

void checkWalk(std::string_view text, std::string_view sigText, bool sign) {
    const std::string signatures =
        sign ? core::keysSignatureText({core::signReleaseKeys(root(), text)}) : std::string(sigText);
    const core::KeysWalk walk =
        core::walkReleaseKeys({.version = 0, .root = root().publicKey}, {std::string(text), signatures}, {});
    const core::KeysParse parse = core::parseReleaseKeys(text);
    if (walk.trust) {
        require(parse.keys && walk.newest && sameKeys(*walk.newest, *parse.keys), "a walk that passed holds the file");
        require(walk.trust->version == parse.keys->version, "the trusted version is the file's");
    }
    if (sign) {
        // Signed by the trusted root alone: it passes exactly for the first version that
        // names no new root (a later one lacks the versions before it).
        const bool passes = parse.keys && parse.keys->version == 1 && !parse.keys->newRoot;
        require(walk.trust.has_value() == passes, "a file signed by the root passes exactly when it is the next");
    }
}

void checkRecord(std::string_view text) {
    const std::optional<core::KeysRecord> record = core::parseKeysRecord(text);
    if (!record) return;
    const std::optional<core::KeysRecord> again = core::parseKeysRecord(core::keysRecordText(*record));
    require(again && again->version == record->version && again->root == record->root &&
                again->installed == record->installed,
            "a record's text reads back as the same record");
}

void checkMachineNumber(std::string_view text) {
    const std::optional<core::MachineNumber> number = core::parseMachineNumber(text);
    if (!number) return;
    require(core::machineNumberText(*number) == text, "a machine number has one spelling");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields fields(data, size);
    const std::string_view keys = fields.next();
    const std::string_view signatures = fields.next();
    checkKeysFile(keys);
    checkSignatureFile(signatures);
    checkWalk(keys, signatures, (fields.flags() & 2) != 0);
    checkRecord(fields.next());
    checkMachineNumber(fields.next());
    return 0;
}
