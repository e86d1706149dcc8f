/*
 * Reads, writes, signs and checks the versioned lists of release keys, and follows them from a
 * trusted root to the newest version. Text goes through keyValues into a map and is checked key by
 * key, so the order of lines in a file does not matter. walkReleaseKeys takes the versions in
 * ascending order and hands them to checkStep, which matches the signatures with the root held so
 * far and moves that root on when a version names a new one. No state is kept between calls: the
 * caller passes a KeysTrust in and takes the new one from the KeysWalk.
 */
#include "core/release_keys.h"

#include "core/decimal_text.h"
#include "core/text_lines.h"

#include <algorithm>
#include <set>

namespace core {

namespace {

// Signing and verifying both build their input here; if one of them left out the context, no
// signature would match.
std::string signedBytes(std::string_view text) {
    std::string bytes(releaseKeysContext);
    bytes += text;
    return bytes;
}

// The key=value lines of a text, each key once; nothing when a line is none or a key is
// repeated (`refusal` says which).
std::optional<std::map<std::string, std::string>> keyValues(std::string_view text, KeysRefusal& refusal) {
    // `refusal` is written only on a fault, so the caller's starting value survives a good read.
    const KeyValueLines read = readKeyValueLines(text);
    if (read.fault) {
        refusal = *read.fault == KeyValueFault::badLine ? KeysRefusal::badLine : KeysRefusal::repeatedKey;
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : read.pairs) values.emplace(key, value);
    return values;
}

// Splits at commas and refuses the whole list on the first entry that is no key or repeats an
// earlier one, so a partial list is never returned.
std::optional<std::vector<Ed25519PublicKey>> releaseKeysOf(const std::string& value) {
    std::vector<Ed25519PublicKey> keys;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        // For the last entry `comma` is npos, and substr cuts the oversized length at the end of
        // the text. After a trailing comma `start` equals the size, which substr still accepts,
        // giving an empty entry.
        const Base64Read<Ed25519PublicKey> key = publicKeyFromBase64(std::string_view(value).substr(start, comma - start));
        if (!key.value || std::find(keys.begin(), keys.end(), *key.value) != keys.end()) return std::nullopt;
        keys.push_back(*key.value);
        if (comma == std::string::npos) return keys;
        start = comma + 1;
    }
}

KeysParse refused(KeysRefusal refusal) { return {.keys = std::nullopt, .refusal = refusal}; }

KeysWalk walkRefused(KeysWalkRefusal refusal, KeysVersion at, KeysRefusal fileRefusal = KeysRefusal::badLine) {
    return {.trust = std::nullopt, .newest = std::nullopt, .refusal = refusal, .at = at, .fileRefusal = fileRefusal};
}

// One version checked with the root trusted at its step; the root changes when the version
// names a new one. Nothing on success, the walk's refusal otherwise.
std::optional<KeysWalk> checkStep(KeysVersion expected, const ServedKeys& served, Ed25519PublicKey& root,
                                  std::optional<ReleaseKeys>& keys) {
    const KeysParse parse = parseReleaseKeys(served.text);
    if (!parse.keys) return walkRefused(KeysWalkRefusal::badFile, expected, parse.refusal);
    // A correctly signed file served under another version's name would pass the signature check,
    // so the version inside must be the one this step expects.
    if (parse.keys->version != expected) return walkRefused(KeysWalkRefusal::wrongVersion, expected);
    const std::optional<std::vector<Ed25519Signature>> signatures = keysSignaturesFromSigFile(served.signatures);
    if (!signatures) return walkRefused(KeysWalkRefusal::badSignatureFile, expected);
    // The signature covers the bytes as served, not a text rebuilt from the parsed keys. A missing
    // line counts as not signed instead of being read past the end.
    const auto signedBy = [&](std::size_t line, const Ed25519PublicKey& key) {
        return line < signatures->size() && verifyReleaseKeys(key, (*signatures)[line], served.text);
    };
    const std::optional<Ed25519PublicKey>& newRoot = parse.keys->newRoot;
    if (!newRoot) {
        if (signatures->size() != 1) return walkRefused(KeysWalkRefusal::badSignatureFile, expected);
        if (!signedBy(0, root)) return walkRefused(KeysWalkRefusal::notSigned, expected);
    } else if (*newRoot == root) {
        // The version at which this root took over, checked again: its own signature is the
        // second line.
        if (signatures->size() != 2) return walkRefused(KeysWalkRefusal::rootChangeOneSigned, expected);
        // The first line is not checked here: it belongs to the root before this one, which is not
        // known at this step.
        if (!signedBy(1, root)) return walkRefused(KeysWalkRefusal::notSigned, expected);
    } else {
        // The old root is tested before the number of lines, so a version signed by some other
        // root ends as notSigned, the one refusal walkReleaseKeys may pass over before it has an
        // anchor.
        if (!signedBy(0, root)) return walkRefused(KeysWalkRefusal::notSigned, expected);
        if (signatures->size() != 2 || !signedBy(1, *newRoot)) {
            return walkRefused(KeysWalkRefusal::rootChangeOneSigned, expected);
        }
        // Reached only after both signatures hold, so a refused version leaves the caller's root
        // as it was.
        root = *newRoot;
    }
    keys = parse.keys;
    return std::nullopt;
}

}  // namespace

bool ReleaseKeys::lists(const Ed25519PublicKey& key) const {
    return std::find(releaseKeys.begin(), releaseKeys.end(), key) != releaseKeys.end();
}

std::string_view keysReason(KeysRefusal refusal) {
    switch (refusal) {
        // The switch has no default, so a compiler can warn about a new enumerator without a text;
        // the return below it serves values outside the enum.
        case KeysRefusal::badLine: return "行格式不是 键=值";
        case KeysRefusal::repeatedKey: return "同一键出现两次";
        case KeysRefusal::unknownKey: return "未知的键";
        case KeysRefusal::missingFormat: return "缺少 format";
        case KeysRefusal::unknownFormat: return "不支持的 format";
        case KeysRefusal::missingVersion: return "缺少 version";
        case KeysRefusal::badVersion: return "version 不是正整数";
        case KeysRefusal::missingReleaseKeys: return "缺少 release-keys";
        case KeysRefusal::badReleaseKey: return "release-keys 中的公钥无效或重复";
        case KeysRefusal::badNewRoot: return "new-root 不是有效的公钥";
    }
    return "未知错误";
}

KeysParse parseReleaseKeys(std::string_view text) {
    KeysRefusal refusal = KeysRefusal::badLine;
    const std::optional<std::map<std::string, std::string>> values = keyValues(text, refusal);
    if (!values) return refused(refusal);
    // Unknown keys are looked for before the format is read, so a file with format=2 and a further
    // key is refused as unknownKey.
    for (const auto& [key, value] : *values) {
        if (key != "format" && key != "version" && key != "release-keys" && key != "new-root") {
            return refused(KeysRefusal::unknownKey);
        }
    }
    // The pointer leads into `values` and stays good as long as that map lives; null means the key
    // is absent.
    const auto value = [&](const char* key) -> const std::string* {
        const auto found = values->find(key);
        return found == values->end() ? nullptr : &found->second;
    };
    if (!value("format")) return refused(KeysRefusal::missingFormat);
    if (*value("format") != "1") return refused(KeysRefusal::unknownFormat);
    if (!value("version")) return refused(KeysRefusal::missingVersion);
    ReleaseKeys keys;
    const std::optional<KeysVersion> version = parseReleaseNumber(*value("version"));
    if (!version) return refused(KeysRefusal::badVersion);
    keys.version = *version;
    if (!value("release-keys")) return refused(KeysRefusal::missingReleaseKeys);
    std::optional<std::vector<Ed25519PublicKey>> releaseKeys = releaseKeysOf(*value("release-keys"));
    if (!releaseKeys) return refused(KeysRefusal::badReleaseKey);
    keys.releaseKeys = std::move(*releaseKeys);
    if (const std::string* newRoot = value("new-root")) {
        keys.newRoot = publicKeyFromBase64(*newRoot).value;
        if (!keys.newRoot) return refused(KeysRefusal::badNewRoot);
    }
    return {.keys = std::move(keys)};
}

// Signatures cover these exact bytes, so the text must be stored and served unchanged: even other
// line ends would void them.
std::string releaseKeysText(const ReleaseKeys& keys) {
    std::string text = "format=1\r\nversion=" + std::to_string(keys.version) + "\r\nrelease-keys=";
    for (std::size_t i = 0; i < keys.releaseKeys.size(); ++i) {
        if (i > 0) text += ",";
        text += base64Encode(keys.releaseKeys[i]);
    }
    text += "\r\n";
    if (keys.newRoot) text += "new-root=" + base64Encode(*keys.newRoot) + "\r\n";
    return text;
}

std::string servedKeysName(KeysVersion version) { return "keys." + std::to_string(version) + ".txt"; }

bool isServedKeysName(std::string_view name) {
    if (name.ends_with(".sig")) name.remove_suffix(4);
    if (!name.starts_with("keys.") || !name.ends_with(".txt")) return false;
    // "keys.3.txt" has 10 characters, so one is taken from position 5: "3". In "keys.txt" both
    // patterns share the dot, the length wraps round and substr clamps it; the size test of 8
    // answers before `version` is looked at. "keys..txt", with 9, has no number and is refused.
    const std::string_view version = name.substr(5, name.size() - 9);
    return name.size() == 8 || (name.size() > 9 && isDecimalDigits(version));
}

Ed25519Signature signReleaseKeys(const Ed25519KeyPair& root, std::string_view text) {
    return ed25519Sign(root, signedBytes(text));
}

bool verifyReleaseKeys(const Ed25519PublicKey& root, const Ed25519Signature& signature, std::string_view text) {
    return ed25519Verify(root, signature, signedBytes(text));
}

std::string keysSignatureText(const std::vector<Ed25519Signature>& signatures) {
    std::string text;
    for (const Ed25519Signature& signature : signatures) text += base64Encode(signature) + "\r\n";
    return text;
}

std::optional<std::vector<Ed25519Signature>> keysSignaturesFromSigFile(std::string_view text) {
    const std::vector<std::string> lines = splitLines(text);
    // One line is an ordinary version, two a change of root; checkStep decides which count fits
    // the file.
    if (lines.empty() || lines.size() > 2) return std::nullopt;
    std::vector<Ed25519Signature> signatures;
    for (const std::string& line : lines) {
        const Base64Read<Ed25519Signature> signature = signatureFromSigFile(line);
        if (!signature.value) return std::nullopt;
        signatures.push_back(*signature.value);
    }
    return signatures;
}

std::string_view keysWalkReason(KeysWalkRefusal refusal) {
    switch (refusal) {
        case KeysWalkRefusal::badFile: return "不是有效的密钥文件";
        case KeysWalkRefusal::wrongVersion: return "文件中的版本与文件名不符";
        case KeysWalkRefusal::wentBack: return "版本低于已记录的版本,拒绝回退";
        case KeysWalkRefusal::missingVersion: return "缺少此版本的密钥文件";
        case KeysWalkRefusal::badSignatureFile: return "签名文件无效";
        case KeysWalkRefusal::notSigned: return "签名与根密钥不符";
        case KeysWalkRefusal::rootChangeOneSigned: return "更换根密钥须由新旧根密钥共同签名";
        // The 1000 in this text is written by hand and must change together with
        // maxKeysVersionsAhead.
        case KeysWalkRefusal::tooFarAhead: return "版本比已记录的版本高出1000个以上";
    }
    return "未知错误";
}

std::optional<KeysVersion> claimedKeysVersion(std::string_view text) {
    const KeysParse parse = parseReleaseKeys(text);
    if (!parse.keys) return std::nullopt;
    return parse.keys->version;
}

KeysWalk walkReleaseKeys(const KeysTrust& trust, const ServedKeys& newest, const EarlierKeys& earlier) {
    const KeysParse parse = parseReleaseKeys(newest.text);
    if (!parse.keys) return walkRefused(KeysWalkRefusal::badFile, 0, parse.refusal);
    // Still an unverified claim: it sets the length of the walk, and the newest file is itself
    // checked in the last round.
    const KeysVersion last = parse.keys->version;
    if (last < trust.version) return walkRefused(KeysWalkRefusal::wentBack, last);
    // The test above rules out a lower version, so the difference cannot go below zero. From
    // version 0, a newest of 1000 is walked and 1001 is refused.
    if (last - trust.version > maxKeysVersionsAhead) return walkRefused(KeysWalkRefusal::tooFarAhead, last);
    Ed25519PublicKey root = trust.root;
    std::optional<ReleaseKeys> keys;
    // A trusted version is the walk's anchor; without one, the first version the root signs.
    bool anchored = trust.version != 0;
    // The first notSigned refusal is kept so that, if no version turns out to be signed by the
    // root, the one reported is the lowest.
    std::optional<KeysWalk> firstUnsigned;
    // With version 2 trusted and 5 the newest, 3 and 4 come from `earlier` and 5 from `newest`.
    // With 5 already trusted, only 5 is checked again.
    for (KeysVersion version = last == trust.version ? last : trust.version + 1;; ++version) {
        std::optional<ServedKeys> fetched;
        if (version != last) {
            if (earlier) fetched = earlier(version);
            if (!fetched) return walkRefused(KeysWalkRefusal::missingVersion, version);
        }
        std::optional<KeysWalk> refusal = checkStep(version, version == last ? newest : *fetched, root, keys);
        // Example from version 0 with root B configured: version 1, signed by A, is passed over;
        // version 2 names B and carries its signature second, so it anchors the walk; from 3 on
        // any refusal ends it. Other refusals, such as a bad or missing file, end the walk even
        // before the anchor.
        if (refusal && !anchored && refusal->refusal == KeysWalkRefusal::notSigned) {
            if (!firstUnsigned) firstUnsigned = std::move(refusal);
        } else if (refusal) {
            return *refusal;
        } else {
            anchored = true;
        }
        if (version == last) break;
    }
    // Without an anchor every round ended as notSigned, so firstUnsigned is set.
    if (!anchored) return *firstUnsigned;
    // Once anchored, each later version had to pass, so `keys` and `root` are those left by the
    // newest one.
    return {.trust = KeysTrust{.version = last, .root = root}, .newest = std::move(keys)};
}

std::optional<Ed25519PublicKey> manifestSigner(const ReleaseKeys& keys, const Ed25519Signature& signature,
                                               std::string_view manifestText) {
    // Keys are tried in the file's order and the match is returned as a copy, which may outlive
    // `keys`.
    for (const Ed25519PublicKey& key : keys.releaseKeys) {
        if (verifyReleaseManifest(key, signature, manifestText)) return key;
    }
    return std::nullopt;
}

bool aheadOfKeys(const ReleaseManifest& manifest, const KeysTrust& trust) {
    // An equal version is not ahead: with 2 trusted, a manifest under 2 passes and one under 3
    // does not.
    return manifest.keysVersion > trust.version;
}

std::optional<KeysRecord> parseKeysRecord(std::string_view text) {
    // Callers learn only that the record is unusable, so the reason is dropped.
    KeysRefusal ignored = KeysRefusal::badLine;
    const std::optional<std::map<std::string, std::string>> values = keyValues(text, ignored);
    if (!values) return std::nullopt;
    KeysRecord record;
    bool hasVersion = false;
    for (const auto& [key, value] : *values) {
        if (key == "version") {
            const std::optional<KeysVersion> version = parseReleaseNumber(value);
            if (!version) return std::nullopt;
            record.version = *version;
            hasVersion = true;
        } else if (key == "root") {
            record.root = publicKeyFromBase64(value).value;
            if (!record.root) return std::nullopt;
        } else if (key == "installed") {
            const std::optional<KeysVersion> installed = parseReleaseNumber(value);
            if (!installed) return std::nullopt;
            record.installed = *installed;
        } else {
            return std::nullopt;
        }
    }
    // The flag tells a missing version line from the field's default of 0; `root` and `installed`
    // may be absent.
    if (!hasVersion) return std::nullopt;
    return record;
}

std::string keysRecordText(const KeysRecord& record) {
    std::string text = "version=" + std::to_string(record.version) + "\r\n";
    if (record.root) text += "root=" + base64Encode(*record.root) + "\r\n";
    // Zero is left out because parseKeysRecord gives 0 when the line is missing.
    if (record.installed != 0) text += "installed=" + std::to_string(record.installed) + "\r\n";
    return text;
}

}  // namespace core
