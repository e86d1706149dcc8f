/*
 * Downloads the release keys files, has them verified in order from the recorded trust, and keeps
 * two small records in the program folder: the trusted keys and the machine number.
 * fetchTrustedKeys drives the work: it fetches the newest file with its signature, then gives
 * core::walkReleaseKeys a callback that fetches an earlier version when the walk asks for it. The
 * outcome is either a walk that carries trust or the log lines of a refusal. Fetching records
 * nothing; that takes a separate call to recordTrustedKeys.
 */
#include "update/trusted_keys.h"

#include "core/base64.h"
#include "core/update_urls.h"
#include "update/log_lines.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <windows.h>

namespace {

const std::string kKeysName(core::releaseKeysName);

// One keys file and its signature, fetched into the download folder; the log lines of the
// refusal when either could not be.
std::optional<std::vector<std::wstring>> fetchVersion(const KeysPlaces& places, UpdaterServices& services,
                                                      const std::string& name, std::chrono::year_month_day date,
                                                      core::ServedKeys& served) {
    // Both files are read back only after both downloads succeeded, so a failure leaves `served`
    // untouched and the returned lines name the file that failed.
    for (const std::string& file : {name, name + ".sig"}) {
        // Window messages are handled before each download, so other handlers of the program may
        // run in the middle of a fetch.
        winui::Application::instance().processMessages();
        std::string failure;
        if (!services.downloadToFile(core::listFileUrl(places.serverUrl, file, date), places.downloadFolder + file,
                                     failure)) {
            return withReason(L"密钥文件" + wide(file) + L"下载失败,无法验证发布密钥.", failure);
        }
    }
    served.text = winui::readFileBytes(places.downloadFolder + name);
    served.signatures = winui::readFileBytes(places.downloadFolder + name + ".sig");
    return std::nullopt;
}

}  // namespace

// The folder is joined to the file name as it stands, so `appPath` must end with a backslash, here
// and in the functions below.
RecordRead<core::KeysRecord> readTrustedKeys(const std::string& appPath) {
    return readRecord<core::KeysRecord>(appPath + kTrustedKeysFile,
                                        [](const std::string& text) { return core::parseKeysRecord(text); });
}

KeysFetch fetchTrustedKeys(const KeysPlaces& places, UpdaterServices& services, const core::KeysTrust& trust,
                           std::chrono::year_month_day date) {
    core::ServedKeys newest;
    if (auto refused = fetchVersion(places, services, kKeysName, date, newest)) return {.walk = {}, .refusal = *refused};
    // The version the newest file claims only says how far to walk: each earlier version is
    // fetched when the walk comes to it and checked before the next is fetched.
    std::optional<std::vector<std::wstring>> notFetched;
    // `notFetched` lives outside the callback because the walk only learns that no file came; the
    // log lines with the download error have to outlast it.
    const core::KeysWalk walk =
        core::walkReleaseKeys(trust, newest, [&](core::KeysVersion version) -> std::optional<core::ServedKeys> {
            core::ServedKeys served;
            notFetched = fetchVersion(places, services, core::servedKeysName(version), date, served);
            if (notFetched) return std::nullopt;
            return served;
        });
    if (walk.trust) return {.walk = walk, .refusal = {}};
    // Tested before the walk's own refusals, since a walk cut short by a failed download would
    // otherwise be reported as a verification failure.
    if (notFetched) return {.walk = {}, .refusal = *notFetched};
    if (walk.refusal == core::KeysWalkRefusal::wentBack) {
        return {.walk = {}, .refusal = {L"密钥文件" + wide(kKeysName) + L"的版本" + std::to_wstring(walk.at) +
                                        L"低于已记录的版本" + std::to_wstring(trust.version) + L",拒绝回退."}};
    }
    if (walk.refusal == core::KeysWalkRefusal::tooFarAhead) {
        return {.walk = {}, .refusal = {L"密钥文件" + wide(kKeysName) + L"的版本" + std::to_wstring(walk.at) +
                                        L"比已记录的版本" + std::to_wstring(trust.version) + L"高出" +
                                        std::to_wstring(core::maxKeysVersionsAhead) + L"个以上,拒绝检查."}};
    }
    // The newest is refused under its served name, an earlier version under its own.
    const std::optional<core::KeysVersion> claimed = core::claimedKeysVersion(newest.text);
    // With version 3 recorded and a newest file claiming 6, a walk stopped at 5 is reported under
    // servedKeysName(5), one stopped at 6 under kKeysName. A stop at 0 also counts as the newest
    // file.
    const bool newestRefused = walk.at == 0 || (claimed && walk.at == *claimed);
    const std::string name = newestRefused ? kKeysName : core::servedKeysName(walk.at);
    std::wstring reason = winui::wideFromUtf8(core::keysWalkReason(walk.refusal));
    if (walk.refusal == core::KeysWalkRefusal::badFile) {
        reason += L": " + winui::wideFromUtf8(core::keysReason(walk.fileRefusal));
    }
    return {.walk = {}, .refusal = {L"密钥文件" + wide(name) + L"签名验证失败(" + reason + L")."}};
}

void recordTrustedKeys(const std::string& appPath, const std::string& downloadFolder, const core::KeysRecord& record) {
    winui::replaceFileDurably(appPath + kTrustedKeysFile, core::keysRecordText(record),
                              downloadFolder + kTrustedKeysFile + ".new");
}

RecordRead<core::MachineNumber> readMachineNumber(const std::string& appPath) {
    return readRecord<core::MachineNumber>(appPath + kMachineNumberFile, [](const std::string& text) {
        // machineNumber ends the file with a line break, which has to come off before the number
        // is parsed.
        return core::parseMachineNumber(core::withoutFinalLineBreak(text));
    });
}

core::MachineNumber machineNumber(const std::string& appPath, const std::string& downloadFolder) {
    // A record that yields no value is replaced by a fresh draw, whatever the cause, so an
    // unreadable one must be ruled out before this is called.
    if (const std::optional<core::MachineNumber> kept = readMachineNumber(appPath).value) return *kept;
    const core::MachineNumber drawn = core::randomMachineNumber();
    winui::replaceFileDurably(appPath + kMachineNumberFile, core::machineNumberText(drawn) + "\r\n",
                              downloadFolder + kMachineNumberFile + ".new");
    return drawn;
}
