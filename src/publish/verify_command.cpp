/*
 * Checks a served folder from its signatures down to the bytes of its files, printing what it
 * finds and each fault. The manifest comes first, because the key that signed it is the key the
 * lists are then checked with; the lists are compared with the manifest, and the files with the
 * lists. Trust starts either from one public key or from a root whose keys files lead to the
 * release keys. A Check object carries the key and the result from step to step, and most faults
 * do not stop the run, so one run can report several.
 */
#include "publish/verify_command.h"

#include "core/ed25519.h"
#include "core/patch_list.h"
#include "core/release_keys.h"
#include "core/release_manifest.h"
#include "core/text_lines.h"
#include "core/update_entry.h"
#include "publish/file_bytes.h"
#include "publish/host_text.h"
#include "publish/keys_files.h"
#include "publish/mirror_list.h"
#include "publish/publish_error.h"
#include "publish/release_list.h"
#include "publish/served_folder.h"
#include "publish/utf8_paths.h"

#include <functional>
#include <ostream>

namespace publish {

namespace fs = std::filesystem;

namespace {

// Which release key signs the manifest: the one configured, or one the verified keys file
// lists. Nothing when the signature is none of theirs.
using ManifestSigner = std::function<std::optional<core::Ed25519PublicKey>(const core::Ed25519Signature&,
                                                                           std::string_view manifestText)>;

// One run over one folder. The order of calls matters: a key comes from expectSigner or from
// manifest, signedText needs that key, and the checks of a list's contents take the text
// signedText returned. The output stream is held by reference and must outlive the object.
class Check {
public:
    Check(const fs::path& folder, std::ostream& out) : folder_(folder), out_(out) {}

    bool passed() const { return passed_; }

    // The one place that clears passed_, and nothing sets it again, so a single fault decides the
    // run whatever passes later. It does not throw; the caller chooses whether to go on.
    void fail(const std::string& fault) {
        out_ << "FAIL: " << fault << "\n";
        passed_ = false;
    }

    // Text and signature travel together so that the bytes verified are the very bytes parsed
    // afterwards, with no second read of the file between.
    struct SignedFile {
        std::string text;
        core::Ed25519Signature signature;
    };

    // A file and the signature beside it, when both are there and the signature file holds
    // a signature (whether it is a good one is the caller's to check).
    std::optional<SignedFile> readSigned(std::string_view name) {
        const std::string sigName = std::string(name) + std::string(signatureSuffix);
        // Both files are read before either result is tested, so that when both are missing both
        // are reported.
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

    // The keys walk of an updater that trusts this root from this version, when it passes.
    std::optional<core::KeysWalk> keys(const RootTrust& trust) {
        const core::KeysWalk walk = walkServedKeys(folder_, {.version = trust.trustedVersion, .root = trust.root});
        if (!walk.trust) {
            fail(keysWalkFault(folder_, walk));
            return std::nullopt;
        }
        // A trusted version of 0 is shown as 1, the first version the walk has to prove: from 0 up
        // to 3 it prints "every version from 1", from 2 it prints "from 2". The line relies on a
        // walk that has its trust also having its newest keys file.
        out_ << core::releaseKeysName << ": version " << walk.trust->version << ", every version from "
             << (trust.trustedVersion == 0 ? 1 : trust.trustedVersion) << " signed by the root trusted at its step, "
             << walk.newest->releaseKeys.size() << " release keys\n";
        return walk;
    }

    // The manifest when it and its signature are there, the signature is good (over the
    // manifest's context) and the text is a manifest. Its signer signs the lists after it.
    std::optional<core::ReleaseManifest> manifest(const ManifestSigner& signerOf, const std::string& signers,
                                                  std::optional<std::chrono::year_month_day> today) {
        const std::string name(core::releaseManifestName);
        const std::optional<SignedFile> file = readSigned(name);
        if (!file) return std::nullopt;
        // The signature is judged before the text is parsed, so nothing in an unsigned manifest is
        // used. `signers` only words the fault.
        const std::optional<core::Ed25519PublicKey> signer = signerOf(file->signature, file->text);
        if (!signer) {
            fail(name + std::string(signatureSuffix) + " is not a manifest signature of " + name + " by " + signers);
            return std::nullopt;
        }
        // Set before the parse: a text that is well signed but is no manifest still names the key,
        // and the lists can be checked with it.
        key_ = signer;
        const core::ManifestParse parse = core::parseReleaseManifest(file->text);
        if (!parse.manifest) {
            fail(name + " is no release manifest: " + std::string(core::manifestReason(parse.refusal)));
            return std::nullopt;
        }
        std::string expiry;
        if (parse.manifest->expires) expiry = ", expires " + core::manifestDateText(*parse.manifest->expires);
        // Expiry is a fault, but the manifest is still returned so that the lists are compared
        // with it. Without a date for today expiry is not checked.
        if (today && core::isExpired(*parse.manifest, *today)) fail(name + " has expired" + expiry);
        out_ << name << ": signed, release " << parse.manifest->release << ", keys version "
             << parse.manifest->keysVersion << expiry << ", rollout " << parse.manifest->rollout.value_or(100)
             << " %\n";
        return parse.manifest;
    }

    // A good signature alone would also fit a list the same key signed for another release; the
    // manifest ties the text to this one.
    void listInManifest(const core::ReleaseManifest& manifest, std::string_view name, const std::string& text) {
        if (std::optional<core::ListRefusal> refusal = core::listRefusal(manifest, std::string(name), text)) {
            fail(std::string(name) + ": " + std::string(core::listRefusalReason(*refusal)) + " (" +
                 std::string(core::releaseManifestName) + ")");
        }
    }

    // The key the lists are checked with before the manifest names its signer: the one
    // configured, so that a folder without a good manifest still has its lists checked.
    void expectSigner(const core::Ed25519PublicKey& key) {
        // manifest() later sets the same key again when the signature is good. The name changes
        // too, so that a fault over a list speaks of the key given and not of a manifest signer.
        key_ = key;
        signerName_ = "this public key";
    }

    // The list's text when it and its signature are there and the signature is good: by the
    // manifest's signer, or the key expected. Without either, nothing is checked.
    std::optional<std::string> signedText(std::string_view name) {
        // Read before the key is looked at, so a missing list or a malformed signature file is
        // reported even when no key is known. Having no key goes unmentioned here because
        // manifest() has already failed the run by then.
        const std::optional<SignedFile> file = readSigned(name);
        if (!file || !key_) return std::nullopt;
        if (!core::ed25519Verify(*key_, file->signature, file->text)) {
            fail(std::string(name) + std::string(signatureSuffix) + " is not a signature of " + std::string(name) +
                 " by " + signerName_);
            return std::nullopt;
        }
        return file->text;
    }

    // Each patch and compressed file lies under its served name with the listed size and
    // SHA-256: the updater takes a download only when it has them.
    void patches(const std::string& text) {
        const core::PatchListParse parse = core::parsePatchList(text);
        if (!parse.rows) {
            fail(std::string(core::patchListName) + " is no patch list: " +
                 std::string(core::patchListReason(parse.refusal)));
            return;
        }
        std::size_t count = 0;
        for (const core::PatchListRow& row : *parse.rows) {
            // The list holds the name in code page 936 while messages are UTF-8; a name that does
            // not decode is shown as its raw bytes.
            const std::string where = std::string(core::patchListName) + " " + row.servedName + " (for " +
                                      fromCodePage936(row.file).value_or(row.file) + ")";
            // Only matching files are counted, and the summary is printed after faults too: one
            // bad file among five rows gives a FAIL line and a count of 4.
            if (servedAsListed(folder_ / row.servedName, where, row.size, row.digest)) ++count;
        }
        out_ << core::patchListName << ": signed, " << count << " patches and compressed files match\n";
    }

    void mirrors(const std::string& text) {
        std::size_t count = 0;
        for (const std::string& line : core::splitLines(text)) {
            if (line.empty()) continue;
            if (std::optional<std::string> refusal = mirrorRefusal(line)) fail(std::string(serverUrlName) + ": " + *refusal);
            // A refused line counts as well, so a list with one bad line is reported for that line
            // and not also as naming no mirror.
            ++count;
        }
        if (count == 0) fail(std::string(serverUrlName) + " names no mirror");
        out_ << serverUrlName << ": signed, " << count << " mirrors\n";
    }

    void files(const std::string& text) {
        const std::vector<std::string> lines = core::splitLines(text);
        std::size_t count = 0;
        for (std::size_t at = 0; at < lines.size(); ++at) {
            // Numbered from 1, with blank lines counted, so the number is the one a text editor
            // shows.
            const std::string where = std::string(updateListName) + " line " + std::to_string(at + 1) + " (" +
                                      fromCodePage936(lines[at]).value_or(lines[at]) + ")";
            // The same parser and lower-casing that planList tries its lines with, so both
            // commands accept and refuse the same lines.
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
        // Something else under that name, such as a folder, also counts as missing.
        if (!fs::is_regular_file(path)) {
            fail(std::string(name) + " is missing");
            return std::nullopt;
        }
        return readFileBytes(path);
    }

    bool file(const core::UpdateEntry& entry, const std::string& where) {
        // The parser lets an entry through without its fourth field, so a missing checksum has to
        // be caught here, before the field is read.
        if (!entry.fourthField) {
            fail(where + ": no SHA-256");
            return false;
        }
        const core::Sha256FieldParse checksum = core::parseSha256Field(*entry.fourthField);
        if (!checksum.digest) {
            fail(where + ": " + std::string(core::sha256FieldReason(checksum.refusal)));
            return false;
        }
        // The entry's folder plays no part in the path: it says where the file is installed, while
        // the served folder is flat.
        return servedAsListed(folder_ / pathOfCodePage936(entry.name), where, static_cast<std::uint64_t>(entry.size),
                              *checksum.digest);
    }

    bool servedAsListed(const fs::path& path, const std::string& where, std::uint64_t size,
                        const core::Sha256Digest& digest) {
        if (!fs::is_regular_file(path)) {
            fail(where + ": " + utf8Of(path.lexically_relative(folder_)) + " is missing");
            return false;
        }
        const FileDigest served = digestOfFile(path);
        // Size goes first: a file of another length has another SHA-256 as well, and the two
        // lengths say more than two digests. Each file gives at most one fault, since every test
        // returns at its first failure.
        if (served.size != size) {
            fail(where + ": the file has " + std::to_string(served.size) + " bytes, the list says " + std::to_string(size));
            return false;
        }
        if (served.digest != digest) {
            fail(where + ": the file's SHA-256 is " + core::sha256Hex(served.digest) + ", the list says " +
                 core::sha256Hex(digest));
            return false;
        }
        return true;
    }

    fs::path folder_;
    // The key that signed the manifest, once it is known.
    std::optional<core::Ed25519PublicKey> key_;
    // Fits the run that starts from a root, where the key can only come from the manifest;
    // expectSigner replaces it for the other.
    std::string signerName_ = "the release key that signed the manifest";
    std::ostream& out_;
    bool passed_ = true;
};

// The lists, and the files they name, against the manifest when it passed.
void checkLists(Check& check, const std::optional<core::ReleaseManifest>& manifest) {
    // For each list the signature comes first, and a text without a good one is not looked into. A
    // mismatch with the manifest does not stop the check of the contents, and without a manifest
    // the contents are still checked if a key is known.
    if (const std::optional<std::string> mirrors = check.signedText(serverUrlName)) {
        if (manifest) check.listInManifest(*manifest, serverUrlName, *mirrors);
        check.mirrors(*mirrors);
    }
    if (const std::optional<std::string> list = check.signedText(updateListName)) {
        if (manifest) check.listInManifest(*manifest, updateListName, *list);
        check.files(*list);
    }
    // The updater fetches the patch list only when the manifest names it.
    if (manifest && manifest->listDigests.contains(std::string(core::patchListName))) {
        if (const std::optional<std::string> patches = check.signedText(core::patchListName)) {
            check.listInManifest(*manifest, core::patchListName, *patches);
            check.patches(*patches);
        }
    }
}

void requireFolder(const fs::path& folder) {
    // Thrown and not counted as a fault: there is nothing to check, and the closing verdict line
    // is not printed.
    if (!fs::is_directory(folder)) throw PublishError(utf8Of(folder) + " is not a folder");
}

}  // namespace

bool checkServedFolder(const fs::path& folder, const core::Ed25519PublicKey& key,
                       std::optional<std::chrono::year_month_day> today, std::ostream& out) {
    requireFolder(folder);
    Check check(folder, out);
    // Must come before manifest(), which may fail without setting a key; the lists would then go
    // unchecked.
    check.expectSigner(key);
    const ManifestSigner signerOf = [&](const core::Ed25519Signature& signature,
                                        std::string_view text) -> std::optional<core::Ed25519PublicKey> {
        if (core::verifyReleaseManifest(key, signature, text)) return key;
        return std::nullopt;
    };
    const std::optional<core::ReleaseManifest> manifest = check.manifest(signerOf, "this public key", today);
    checkLists(check, manifest);
    return check.passed();
}

bool checkServedFolder(const fs::path& folder, const RootTrust& trust, std::optional<std::chrono::year_month_day> today,
                       std::ostream& out) {
    requireFolder(folder);
    Check check(folder, out);
    const std::optional<core::KeysWalk> walk = check.keys(trust);
    // Without a trusted keys file there is no release key to judge a signature by, so the run ends
    // here and the manifest and lists are not reported on.
    if (!walk) return false;
    const ManifestSigner signerOf = [&](const core::Ed25519Signature& signature, std::string_view text) {
        return core::manifestSigner(*walk->newest, signature, text);
    };
    const std::optional<core::ReleaseManifest> manifest = check.manifest(
        signerOf, "a release key " + std::string(core::releaseKeysName) + " lists", today);
    // A manifest that names keys version 4 while the walk ends at version 3 fails, even though a
    // listed key signed it. The lists are still checked afterwards.
    if (manifest && core::aheadOfKeys(*manifest, *walk->trust)) {
        check.fail(std::string(core::releaseManifestName) + " names keys version " +
                   std::to_string(manifest->keysVersion) + ", above the newest keys file (version " +
                   std::to_string(walk->trust->version) + ")");
    }
    checkLists(check, manifest);
    return check.passed();
}

// The type held in `trust` picks the overload of checkServedFolder, so a new kind of trust needs
// an overload of its own to compile. Expiry is measured by the local date, so an unchanged folder
// can pass one day and fail the next.
bool verifyServedFolder(const fs::path& folder, const VerifyTrust& trust, std::ostream& out) {
    const bool passed =
        std::visit([&](const auto& key) { return checkServedFolder(folder, key, localToday(), out); }, trust);
    out << (passed ? "verified: " : "NOT verified: ") << utf8Of(folder) << "\n";
    return passed;
}

}  // namespace publish
