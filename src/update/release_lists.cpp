#include "update/release_lists.h"

#include "core/base64.h"
#include "core/rollout.h"
#include "core/update_urls.h"
#include "update/error_line.h"
#include "update/log_lines.h"
#include "update/records.h"
#include "update/trusted_keys.h"
#include "update/health_watch.h"
#include "winui/application.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/text.h"

#include <windows.h>

namespace {

const std::string kManifest(core::releaseManifestName);
const std::string kInstalledRelease(core::installedReleaseFileName);

std::wstring number(core::ReleaseNumber release) { return std::to_wstring(release); }

// A refusal of the signed step is one log line; the form adds the tray's failure image.
std::vector<std::wstring> refusal(const std::wstring& line) { return {line}; }

// A manifest one public key refuses may be signed by a key that replaced it, which only a
// publisher with a keys file can do: the line names the keys version the manifest stands
// under, and the setting that follows such replacements. A manifest that does not read,
// or names no keys version, gives no such hint.
std::optional<std::wstring> replacedKeyHint(const std::string& manifestText) {
    const core::ManifestParse parse = core::parseReleaseManifest(manifestText);
    if (!parse.manifest || parse.manifest->keysVersion == 0) return std::nullopt;
    return L"-->发布清单由密钥版本" + number(parse.manifest->keysVersion) +
           L"的发布密钥签名;发布者若已更换发布密钥,配置文件中的PublicKey不再适用,请改用RootKey(根公钥),它随密钥的更换而更新.";
}

}  // namespace

std::vector<std::wstring> listNotFetched(const std::string& item, const std::string& failure) {
    std::vector<std::wstring> lines = withReason(wide(item) + L"下载失败.", failure);
    lines.push_back(L"服务器繁忙请稍候再进行升级...");
    return lines;
}

RecordRead<core::ReleaseNumber> readInstalledRelease(const std::string& appPath) {
    return readRecord<core::ReleaseNumber>(appPath + kInstalledRelease,
                                           [](const std::string& text) { return core::parseReleaseRecord(text); });
}

ReleaseLists::ReleaseLists(ListPlaces places, UpdaterServices& services, Log log, Today today)
    : places_(std::move(places)), services_(services), log_(std::move(log)), today_(std::move(today)) {}

std::optional<std::vector<std::wstring>> ReleaseLists::download(const std::optional<ConfiguredKey>& configured) {
    fetched_.clear();
    patches_.clear();
    heldBack_ = false;
    keys_.reset();
    if (configured) {
        if (std::optional<std::wstring> unreadable = unreadableRecord(places_.appPath, configured->root)) {
            return refusal(*unreadable);
        }
        if (configured->root) {
            if (std::optional<std::vector<std::wstring>> refused = keysStep(configured->key)) return refused;
        }
        if (std::optional<std::vector<std::wstring>> refused = manifestStep(*configured)) return refused;
    }
    for (const std::string& item : places_.names) {
        winui::Application::instance().processMessages();
        const std::chrono::year_month_day date = today_();
        const std::string fetched = places_.downloadFolder + item;
        std::string failure;
        if (!services_.downloadToFile(core::listFileUrl(places_.serverUrl, item, date), fetched, failure)) {
            return listNotFetched(item, failure);
        }
        log_(wide(item) + L"下载成功.");
        if (!configured) {
            fetched_[item] = winui::readFileBytes(fetched);
            continue;
        }
        if (std::optional<std::wstring> refused = signatureRefusal(signer_, item, date, fetched)) {
            return refusal(wide(item) + L"签名验证失败(" + *refused + L").");
        }
        // Signed, and by the same publisher: the manifest still says whether it is this
        // release's list, or one of another release, or another list under this name.
        if (std::optional<core::ListRefusal> refused = core::listRefusal(*manifest_, item, fetched_[item])) {
            return refusal(wide(item) + L"签名验证失败(" + winui::wideFromUtf8(core::listRefusalReason(*refused)) +
                           L").");
        }
    }
    if (std::optional<std::string> unmoved = replaceLists()) return refusal(wide(*unmoved) + L"无法替换.");
    if (configured && manifest_->listDigests.contains(std::string(core::patchListName))) {
        if (std::optional<std::wstring> refused = patchListRefusal()) {
            log_(wide(std::string(core::patchListName)) + *refused + L",改为下载完整文件.");
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> ReleaseLists::patchListRefusal() {
    const std::string name(core::patchListName);
    const std::chrono::year_month_day date = today_();
    const std::string fetched = places_.downloadFolder + name;
    std::string failure;
    if (!services_.downloadToFile(core::listFileUrl(places_.serverUrl, name, date), fetched, failure)) {
        return L"下载失败" + (failure.empty() ? std::wstring() : L"(" + winui::wideFromUtf8(failure) + L")");
    }
    if (std::optional<std::wstring> refused = signatureRefusal(signer_, name, date, fetched)) {
        return L"签名验证失败(" + *refused + L")";
    }
    const std::string bytes = fetched_.extract(name).mapped();
    if (std::optional<core::ListRefusal> refused = core::listRefusal(*manifest_, name, bytes)) {
        return L"签名验证失败(" + winui::wideFromUtf8(core::listRefusalReason(*refused)) + L")";
    }
    const core::PatchListParse parse = core::parsePatchList(bytes);
    if (!parse.rows) return L"无效(" + winui::wideFromUtf8(core::patchListReason(parse.refusal)) + L")";
    patches_ = *parse.rows;
    log_(wide(name) + L"验证成功.");
    return std::nullopt;
}

std::optional<std::vector<std::wstring>> ReleaseLists::keysStep(const core::Ed25519PublicKey& root) {
    keysRecord_ = readTrustedKeys(places_.appPath).value.value_or(core::KeysRecord{});
    // After a root change the recorded root signs the next version, not the configured one.
    const core::KeysTrust trust{.version = keysRecord_.version, .root = keysRecord_.root.value_or(root)};
    KeysFetch fetch = fetchTrustedKeys({.downloadFolder = places_.downloadFolder, .serverUrl = places_.serverUrl},
                                       services_, trust, today_());
    if (!fetch.walk) return fetch.refusal;
    keys_ = std::move(fetch.walk);
    // Trusted from now on, whatever becomes of the release: a later run served the older
    // keys file again refuses it.
    core::KeysRecord walked{.version = keys_->trust->version, .root = std::nullopt, .installed = keysRecord_.installed};
    if (keys_->trust->root != root) walked.root = keys_->trust->root;
    recordKeys(walked);
    log_(L"密钥文件验证成功,密钥版本:" + number(keys_->trust->version));
    return std::nullopt;
}

std::optional<std::vector<std::wstring>> ReleaseLists::manifestStep(const ConfiguredKey& configured) {
    const std::chrono::year_month_day date = today_();
    const std::string fetched = places_.downloadFolder + kManifest;
    const std::string signatureFile = fetched + ".sig";
    std::string failure;
    if (!services_.downloadToFile(core::listFileUrl(places_.serverUrl, kManifest, date), fetched, failure)) {
        return withReason(wide(kManifest) + L"签名验证失败(缺少发布清单).", failure);
    }
    if (!services_.downloadToFile(core::listFileUrl(places_.serverUrl, kManifest + ".sig", date), signatureFile,
                                  failure)) {
        return withReason(wide(kManifest) + L"签名验证失败(缺少签名文件).", failure);
    }
    const std::string text = winui::readFileBytes(fetched);
    const core::Base64Read<core::Ed25519Signature> signature =
        core::signatureFromSigFile(winui::readFileBytes(signatureFile));
    if (!signature.value) {
        return refusal(wide(kManifest) + L"签名验证失败(签名文件无效: " +
                       winui::wideFromUtf8(core::base64Reason(signature.refusal)) + L").");
    }
    if (std::optional<std::wstring> refused = signerRefusal(configured, *signature.value, text)) {
        std::vector<std::wstring> lines = refusal(wide(kManifest) + L"签名验证失败(" + *refused + L").");
        if (!configured.root) {
            if (std::optional<std::wstring> hint = replacedKeyHint(text)) lines.push_back(*hint);
        }
        return lines;
    }
    const core::ManifestParse parse = core::parseReleaseManifest(text);
    if (!parse.manifest) {
        return refusal(wide(kManifest) + L"无效(" + winui::wideFromUtf8(core::manifestReason(parse.refusal)) + L").");
    }
    const core::ReleaseManifest& manifest = *parse.manifest;
    const std::optional<core::ReleaseNumber> installed = readInstalledRelease(places_.appPath).value;
    // Without a root every release stands under the keys version it names, so only the
    // numbers are compared, as they always were.
    std::optional<core::ReleasePlace> recorded;
    if (installed) {
        recorded = core::ReleasePlace{configured.root ? keysRecord_.installed : manifest.keysVersion, *installed};
    }
    if (std::optional<std::wstring> refused = releaseRefusal(manifest, recorded, configured.root)) {
        return refusal(*refused);
    }
    const std::set<core::ReleasePlace> refused =
        ReadRefusedReleases(places_.appPath).value.value_or(std::set<core::ReleasePlace>{});
    if (core::refusesRelease(refused, core::placeOf(manifest), configured.root)) {
        return refusal(L"发布版本" + number(manifest.release) + L"曾在本机未通过主程序运行检查,拒绝安装.");
    }
    log_(L"发布清单验证成功,发布版本:" + number(manifest.release));
    // A machine that already took this release finishes it whatever the rollout says now.
    if ((!recorded || *recorded != core::placeOf(manifest)) &&
        !core::rolloutTakes(machineNumber(places_.appPath, places_.downloadFolder), manifest)) {
        heldBack_ = true;
        return refusal(L"发布版本" + number(manifest.release) + L"正在分批发布,本机稍后更新.");
    }
    // A release that could not be recorded would not be refused below it on the next run.
    // The number is written before the keys version it was published under: a run cut
    // between the two leaves the place recorded below the release's, never above it.
    if ((!recorded || *recorded < core::placeOf(manifest)) && !recordRelease(manifest.release)) {
        return refusal(L"-->无法写入已安装版本记录: " + wide(places_.appPath + kInstalledRelease));
    }
    if (configured.root) {
        core::KeysRecord raised = keysRecord_;
        raised.installed = std::max(raised.installed, manifest.keysVersion);
        recordKeys(raised);
    }
    manifest_ = parse.manifest;
    return std::nullopt;
}

std::optional<std::wstring> ReleaseLists::signerRefusal(const ConfiguredKey& configured,
                                                        const core::Ed25519Signature& signature,
                                                        const std::string& text) {
    if (!configured.root) {
        if (!core::verifyReleaseManifest(configured.key, signature, text)) return L"签名与发布清单不符";
        signer_ = configured.key;
        return std::nullopt;
    }
    if (const std::optional<core::Ed25519PublicKey> signer = core::manifestSigner(*keys_->newest, signature, text)) {
        signer_ = *signer;
        return std::nullopt;
    }
    return L"签名密钥不在密钥文件版本" + number(keys_->trust->version) + L"所列的发布密钥中";
}

std::optional<std::wstring> ReleaseLists::releaseRefusal(const core::ReleaseManifest& manifest,
                                                         std::optional<core::ReleasePlace> recorded, bool rooted) {
    const std::wstring release = L"发布版本" + number(manifest.release);
    if (rooted && core::aheadOfKeys(manifest, *keys_->trust)) {
        return release + L"的密钥版本" + number(manifest.keysVersion) + L"高于密钥文件的版本" +
               number(keys_->trust->version) + L",拒绝安装.";
    }
    if (core::isDowngrade(manifest, recorded)) {
        if (rooted && manifest.keysVersion != recorded->keysVersion) {
            return release + L"的密钥版本" + number(manifest.keysVersion) + L"低于已安装版本的密钥版本" +
                   number(recorded->keysVersion) + L",拒绝降级.";
        }
        return release + L"低于已安装的版本" + number(recorded->release) + L",拒绝降级.";
    }
    if (core::isExpired(manifest, today_())) {
        return release + L"的有效期至" + winui::wideFromUtf8(core::manifestDateText(*manifest.expires)) + L",已过期.";
    }
    return std::nullopt;
}

void ReleaseLists::recordKeys(const core::KeysRecord& record) {
    if (core::keysRecordText(record) == core::keysRecordText(keysRecord_)) return;
    recordTrustedKeys(places_.appPath, places_.downloadFolder, record);
    keysRecord_ = record;
}

bool ReleaseLists::recordRelease(core::ReleaseNumber release) {
    // Never half a number, nor zeros after a power cut: those would refuse every later run.
    try {
        winui::replaceFileDurably(places_.appPath + kInstalledRelease, core::releaseRecordText(release),
                                  places_.downloadFolder + kInstalledRelease);
        return true;
    } catch (const winui::Error&) {
        return false;
    }
}

std::optional<std::wstring> ReleaseLists::signatureRefusal(const core::Ed25519PublicKey& key, const std::string& item,
                                                           std::chrono::year_month_day date,
                                                           const std::string& fetched) {
    const std::string signatureFile = fetched + ".sig";
    std::string failure;
    if (!services_.downloadToFile(core::listFileUrl(places_.serverUrl, item + ".sig", date), signatureFile, failure))
        return L"缺少签名文件";
    try {
        const core::Base64Read<core::Ed25519Signature> signature =
            core::signatureFromSigFile(winui::readFileBytes(signatureFile));
        if (!signature.value) return L"签名文件无效: " + winui::wideFromUtf8(core::base64Reason(signature.refusal));
        std::string bytes = winui::readFileBytes(fetched);
        if (!core::ed25519Verify(key, *signature.value, bytes)) return L"签名与列表不符";
        fetched_[item] = std::move(bytes);
        return std::nullopt;
    } catch (const std::exception& error) {
        return errorLine(error);
    }
}

std::optional<std::string> ReleaseLists::replaceLists() {
    // Every list on disk is copied aside first, so that a move that fails after others
    // succeeded can put those back: the lists are replaced all together or not at all.
    const std::string& folder = places_.downloadFolder;
    for (const std::string& item : places_.names) {
        const std::string old = places_.appPath + item;
        if (winui::fileExists(old) && !CopyFileA(old.c_str(), (folder + item + ".old").c_str(), FALSE)) return item;
    }
    for (std::size_t i = 0; i < places_.names.size(); ++i) {
        const std::string& item = places_.names[i];
        try {
            // The bytes read (and verified, with a key), over the download they were read from.
            winui::replaceFileDurably(places_.appPath + item, fetched_.at(item), folder + item);
        } catch (const std::exception&) {
            for (std::size_t moved = 0; moved < i; ++moved) restoreList(places_.names[moved]);
            return item;
        }
    }
    return std::nullopt;
}

void ReleaseLists::restoreList(const std::string& item) {
    const std::string old = places_.downloadFolder + item + ".old";
    const std::string replaced = places_.appPath + item;
    if (winui::fileExists(old)) {
        MoveFileExA(old.c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    } else {
        DeleteFileA(replaced.c_str());
    }
}
