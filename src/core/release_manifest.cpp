/*
 * Turns manifest text into a ReleaseManifest and back, signs and verifies that text, and tells
 * whether a manifest is older than a recorded release, past its last day or at odds with a list's
 * bytes. Reading refuses the whole text at the first bad value and looks for the required keys
 * only afterwards. Parsing and verifying don't call each other, so a caller that relies on a
 * manifest needs both, on the same bytes. The functions share no state beyond their arguments.
 */
#include "core/release_manifest.h"

#include "core/base64.h"
#include "core/decimal_text.h"
#include "core/text_lines.h"

#include <cstdio>

namespace core {

namespace {

// Signing and verifying both build their input here, so the two can't drift apart; a change to
// these bytes would make existing signatures fail.
std::string signedBytes(std::string_view text) {
    std::string bytes(releaseManifestContext);
    bytes += text;
    return bytes;
}

// Reads the key=value lines into the manifest; the first refusal in line order, if any.
std::optional<ManifestRefusal> readLines(std::string_view text, ReleaseManifest& manifest, bool& hasFormat,
                                         bool& hasRelease) {
    const KeyValueLines read = readKeyValueLines(text);
    for (const auto& [key, value] : read.pairs) {
        if (key == "format") {
            if (value != "1") return ManifestRefusal::unknownFormat;
            hasFormat = true;
        } else if (key == "release") {
            const std::optional<ReleaseNumber> release = parseReleaseNumber(value);
            if (!release) return ManifestRefusal::badRelease;
            manifest.release = *release;
            hasRelease = true;
        } else if (key == "expires") {
            manifest.expires = parseManifestDate(value);
            if (!manifest.expires) return ManifestRefusal::badExpires;
        } else if (key == "keys") {
            const std::optional<KeysVersion> version = parseReleaseNumber(value);
            if (!version) return ManifestRefusal::badKeysVersion;
            manifest.keysVersion = *version;
        } else if (key == "rollout") {
            manifest.rollout = parseRolloutPercent(value);
            if (!manifest.rollout) return ManifestRefusal::badRollout;
        } else {
            // Any key not matched above is taken for a list name, so a misspelled
            // "expire=2027-03-01" is refused as badListDigest, its value being 10 characters and
            // not 64.
            const Sha256FieldParse digest = parseSha256Field(value);
            if (!digest.digest) return ManifestRefusal::badListDigest;
            manifest.listDigests[key] = *digest.digest;
        }
    }
    // The fault of the line split is looked at last, so a bad value among the pairs is reported in
    // preference to it.
    if (!read.fault) return std::nullopt;
    return *read.fault == KeyValueFault::badLine ? ManifestRefusal::badLine : ManifestRefusal::repeatedKey;
}

}  // namespace

std::string_view manifestReason(ManifestRefusal refusal) {
    switch (refusal) {
        case ManifestRefusal::badLine: return "行格式不是 键=值";
        case ManifestRefusal::repeatedKey: return "同一键出现两次";
        case ManifestRefusal::missingFormat: return "缺少 format";
        case ManifestRefusal::unknownFormat: return "不支持的 format";
        case ManifestRefusal::missingRelease: return "缺少 release";
        case ManifestRefusal::badRelease: return "release 不是正整数";
        case ManifestRefusal::badExpires: return "expires 不是 YYYY-MM-DD 日期";
        case ManifestRefusal::badKeysVersion: return "keys 不是正整数";
        case ManifestRefusal::badRollout: return "rollout 不是 1 到 100 的整数";
        case ManifestRefusal::badListDigest: return "列表的 SHA-256 无效";
    }
    return "未知错误";
}

ManifestParse parseReleaseManifest(std::string_view text) {
    ReleaseManifest manifest;
    bool hasFormat = false;
    bool hasRelease = false;
    if (std::optional<ManifestRefusal> refusal = readLines(text, manifest, hasFormat, hasRelease)) {
        return {.manifest = std::nullopt, .refusal = *refusal};
    }
    // Tested after the lines, so a text with a bad value and no format line is refused for the
    // value.
    if (!hasFormat) return {.manifest = std::nullopt, .refusal = ManifestRefusal::missingFormat};
    if (!hasRelease) return {.manifest = std::nullopt, .refusal = ManifestRefusal::missingRelease};
    // The refusal keeps its default, badLine, here too; it means something only when manifest is
    // empty.
    return {.manifest = std::move(manifest)};
}

std::string releaseManifestText(const ReleaseManifest& manifest) {
    std::string text = "format=1\r\nrelease=" + std::to_string(manifest.release) + "\r\n";
    if (manifest.expires) text += "expires=" + manifestDateText(*manifest.expires) + "\r\n";
    // Written only when set, so that a release that uses neither still reads in updaters
    // that know neither.
    if (manifest.keysVersion != 0) text += "keys=" + std::to_string(manifest.keysVersion) + "\r\n";
    if (manifest.rollout) text += "rollout=" + std::to_string(*manifest.rollout) + "\r\n";
    // The map iterates in name order, so equal manifests give identical text, which matters
    // because the signature covers the exact bytes.
    for (const auto& [name, digest] : manifest.listDigests) text += name + "=" + sha256Hex(digest) + "\r\n";
    return text;
}

std::optional<ReleaseNumber> parseReleaseNumber(std::string_view text) {
    // Up to eighteen digits; more would be no release anyone numbers.
    const std::optional<ReleaseNumber> number = parseDecimal(text, largestReleaseNumber, LeadingZeros::refused);
    // Zero has to stay out because keysVersion 0 stands for a manifest without a keys line;
    // "keys=0" would otherwise look the same as none.
    if (!number || *number == 0) return std::nullopt;
    return number;
}

std::optional<ReleaseNumber> parseReleaseRecord(std::string_view text) {
    return parseReleaseNumber(withoutFinalLineBreak(text));
}

std::string releaseRecordText(ReleaseNumber release) { return std::to_string(release) + "\r\n"; }

std::optional<unsigned> parseRolloutPercent(std::string_view text) {
    const std::optional<ReleaseNumber> percent = parseReleaseNumber(text);
    // Zero is already refused by parseReleaseNumber, so 1 to 100 remains and the cast below loses
    // nothing.
    if (!percent || *percent > 100) return std::nullopt;
    return static_cast<unsigned>(*percent);
}

std::optional<std::chrono::year_month_day> parseManifestDate(std::string_view text) {
    // The length is tested first, which keeps the two index reads and the substr calls below in
    // range. "2027-3-1" has 8 characters and stops here.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Leading zeros are taken here, unlike in release numbers, since the fixed width needs them:
    // "03" is March.
    const std::optional<std::uint64_t> year = parseDecimal(text.substr(0, 4), 9999, LeadingZeros::taken);
    const std::optional<std::uint64_t> month = parseDecimal(text.substr(5, 2), 99, LeadingZeros::taken);
    const std::optional<std::uint64_t> day = parseDecimal(text.substr(8, 2), 99, LeadingZeros::taken);
    if (!year || !month || !day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    // The parts can be good numbers and still name no day: 2027-02-30, month 13 and day 00 all end
    // here.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string manifestDateText(std::chrono::year_month_day date) {
    char text[16];
    // A four-digit year makes ten characters and the terminator; the zero padding is what lets
    // parseManifestDate read the text back.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

Ed25519Signature signReleaseManifest(const Ed25519KeyPair& key, std::string_view text) {
    return ed25519Sign(key, signedBytes(text));
}

bool verifyReleaseManifest(const Ed25519PublicKey& key, const Ed25519Signature& signature, std::string_view text) {
    return ed25519Verify(key, signature, signedBytes(text));
}

bool isDowngrade(const ReleaseManifest& manifest, std::optional<ReleaseNumber> recorded) {
    // With no record nothing counts as a downgrade. Against a recorded 7, release 6 is one, while
    // 7 and 8 are not.
    return recorded && manifest.release < *recorded;
}

bool isDowngrade(const ReleaseManifest& manifest, std::optional<ReleasePlace> recorded) {
    // The keys version is compared before the number: against a recorded keys version 2, release
    // 1, a manifest with keys 1 and release 50 is a downgrade, and one with keys 2 and release 1
    // is not.
    return recorded && placeOf(manifest) < *recorded;
}

bool isExpired(const ReleaseManifest& manifest, std::chrono::year_month_day today) {
    // Both dates become day counts before they are compared. With expires 2027-03-01 the result is
    // false on that day and true from 2027-03-02; without expires it is false.
    return manifest.expires && std::chrono::sys_days{today} > std::chrono::sys_days{*manifest.expires};
}

std::string_view listRefusalReason(ListRefusal refusal) {
    switch (refusal) {
        case ListRefusal::notInManifest: return "发布清单中没有此列表";
        case ListRefusal::differs: return "与发布清单的 SHA-256 不符";
    }
    return "未知错误";
}

std::optional<ListRefusal> listRefusal(const ReleaseManifest& manifest, const std::string& servedName,
                                       std::string_view bytes) {
    // The name must match a manifest key exactly, case included, and a name that isn't there is
    // refused before any hashing.
    const auto named = manifest.listDigests.find(servedName);
    if (named == manifest.listDigests.end()) return ListRefusal::notInManifest;
    if (sha256(bytes) != named->second) return ListRefusal::differs;
    return std::nullopt;
}

}  // namespace core
