#include "publish/verify_command.h"

#include "core/ed25519.h"
#include "core/release_manifest.h"
#include "core/text_lines.h"
#include "core/update_entry.h"
#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/mirror_list.h"
#include "publish/publish_error.h"
#include "publish/release_list.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"

#include <ostream>

namespace publish {

namespace fs = std::filesystem;

namespace {

class Check {
public:
    Check(const fs::path& folder, const core::Ed25519PublicKey& key, std::ostream& out)
        : folder_(folder), key_(key), out_(out) {}

    bool passed() const { return passed_; }

    void fail(const std::string& fault) {
        out_ << "FAIL: " << fault << "\n";
        passed_ = false;
    }

    struct SignedFile {
        std::string text;
        core::Ed25519Signature signature;
    };

    // A file and the signature beside it, when both are there and the signature file holds
    // a signature (whether it is a good one is the caller's to check).
    std::optional<SignedFile> readSigned(std::string_view name) {
        const std::string sigName = std::string(name) + std::string(signatureSuffix);
        const std::optional<std::string> text = read(name);
        const std::optional<std::string> sig = read(sigName);
        if (!text || !sig) return std::nullopt;
        const core::Base64Read<core::Ed25519Signature> signature = core::signatureFromSigFile(*sig);
        if (!signature.value) {
            fail(sigName + " is not a signature: " + std::string(core::base64Reason(signature.refusal)));
            return std::nullopt;
        }
        return SignedFile{*text, *signature.value};
    }

    // The manifest when it and its signature are there, the signature is good (over the
    // manifest's context) and the text is a manifest.
    std::optional<core::ReleaseManifest> manifest(std::optional<std::chrono::year_month_day> today) {
        const std::string name(core::releaseManifestName);
        const std::optional<SignedFile> file = readSigned(name);
        if (!file) return std::nullopt;
        if (!core::verifyReleaseManifest(key_, file->signature, file->text)) {
            fail(name + std::string(signatureSuffix) + " is not a manifest signature of " + name + " by this public key");
            return std::nullopt;
        }
        const core::ManifestParse parse = core::parseReleaseManifest(file->text);
        if (!parse.manifest) {
            fail(name + " is no release manifest: " + std::string(core::manifestReason(parse.refusal)));
            return std::nullopt;
        }
        std::string expiry;
        if (parse.manifest->expires) expiry = ", expires " + core::manifestDateText(*parse.manifest->expires);
        if (today && core::isExpired(*parse.manifest, *today)) fail(name + " has expired" + expiry);
        out_ << name << ": signed, release " << parse.manifest->release << ", keys version "
             << parse.manifest->keysVersion << expiry << ", rollout " << parse.manifest->rollout.value_or(100)
             << " %\n";
        return parse.manifest;
    }

    void listInManifest(const core::ReleaseManifest& manifest, std::string_view name, const std::string& text) {
        if (std::optional<core::ListRefusal> refusal = core::listRefusal(manifest, std::string(name), text)) {
            fail(std::string(name) + ": " + std::string(core::listRefusalReason(*refusal)) + " (" +
                 std::string(core::releaseManifestName) + ")");
        }
    }

    // The list's text when it and its signature are there and the signature is good.
    std::optional<std::string> signedText(std::string_view name) {
        const std::optional<SignedFile> file = readSigned(name);
        if (!file) return std::nullopt;
        if (!core::ed25519Verify(key_, file->signature, file->text)) {
            fail(std::string(name) + std::string(signatureSuffix) + " is not a signature of " + std::string(name) +
                 " by this public key");
            return std::nullopt;
        }
        return file->text;
    }

    void mirrors(const std::string& text) {
        std::size_t count = 0;
        for (const std::string& line : core::splitLines(text)) {
            if (line.empty()) continue;
            if (std::optional<std::string> refusal = mirrorRefusal(line)) fail(std::string(serverUrlName) + ": " + *refusal);
            ++count;
        }
        if (count == 0) fail(std::string(serverUrlName) + " names no mirror");
        out_ << serverUrlName << ": signed, " << count << " mirrors\n";
    }

    void files(const std::string& text) {
        const std::vector<std::string> lines = core::splitLines(text);
        std::size_t count = 0;
        for (std::size_t at = 0; at < lines.size(); ++at) {
            const std::string where = std::string(updateListName) + " line " + std::to_string(at + 1) + " (" +
                                      fromCodePage936(lines[at]).value_or(lines[at]) + ")";
            const core::EntryParse parse = core::parseUpdateEntry(lines[at], core::codePage936LeadBytes, lowerCodePage936);
            if (parse.kind == core::EntryParse::Kind::blank) continue;
            if (parse.kind == core::EntryParse::Kind::refused) {
                fail(where + ": " + std::string(core::refusalReason(parse.refusal)));
            } else if (file(parse.entry, where)) {
                ++count;
            }
        }
        out_ << updateListName << ": signed, " << count << " files match\n";
    }

private:
    std::optional<std::string> read(std::string_view name) {
        const fs::path path = folder_ / name;
        if (!fs::is_regular_file(path)) {
            fail(std::string(name) + " is missing");
            return std::nullopt;
        }
        return readFileBytes(path);
    }

    bool file(const core::UpdateEntry& entry, const std::string& where) {
        if (!entry.fourthField) {
            fail(where + ": no SHA-256");
            return false;
        }
        const core::Sha256FieldParse checksum = core::parseSha256Field(*entry.fourthField);
        if (!checksum.digest) {
            fail(where + ": " + std::string(core::sha256FieldReason(checksum.refusal)));
            return false;
        }
        const fs::path path = folder_ / pathOfCodePage936(entry.name);
        if (!fs::is_regular_file(path)) {
            fail(where + ": " + fromCodePage936(entry.name).value_or(entry.name) + " is missing");
            return false;
        }
        const FileDigest served = digestOfFile(path);
        if (served.size != static_cast<std::uint64_t>(entry.size)) {
            fail(where + ": the file has " + std::to_string(served.size) + " bytes");
            return false;
        }
        if (served.digest != *checksum.digest) {
            fail(where + ": the file's SHA-256 is " + core::sha256Hex(served.digest));
            return false;
        }
        return true;
    }

    fs::path folder_;
    core::Ed25519PublicKey key_;
    std::ostream& out_;
    bool passed_ = true;
};

}  // namespace

bool checkServedFolder(const fs::path& folder, const core::Ed25519PublicKey& key,
                       std::optional<std::chrono::year_month_day> today, std::ostream& out) {
    if (!fs::is_directory(folder)) throw PublishError(utf8Of(folder) + " is not a folder");
    Check check(folder, key, out);
    const std::optional<core::ReleaseManifest> manifest = check.manifest(today);
    if (const std::optional<std::string> mirrors = check.signedText(serverUrlName)) {
        if (manifest) check.listInManifest(*manifest, serverUrlName, *mirrors);
        check.mirrors(*mirrors);
    }
    if (const std::optional<std::string> list = check.signedText(updateListName)) {
        if (manifest) check.listInManifest(*manifest, updateListName, *list);
        check.files(*list);
    }
    return check.passed();
}

bool verifyServedFolder(const fs::path& folder, std::string_view publicKey, std::ostream& out) {
    const core::Base64Read<core::Ed25519PublicKey> key = core::publicKeyFromBase64(publicKey);
    if (!key.value) throw PublishError("the public key is not the base64 of an Ed25519 public key");
    const bool passed = checkServedFolder(folder, *key.value, localToday(), out);
    out << (passed ? "verified: " : "NOT verified: ") << utf8Of(folder) << "\n";
    return passed;
}

}  // namespace publish
