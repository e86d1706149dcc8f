#include "update/trusted_keys.h"

#include "core/base64.h"
#include "core/update_urls.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <windows.h>

#include <map>

namespace {

const std::string kKeysName(core::releaseKeysName);

std::wstring wide(const std::string& ansi) { return winui::wideFromAnsi(ansi); }

std::vector<std::wstring> withReason(const std::wstring& line, const std::string& failure) {
    std::vector<std::wstring> lines{line};
    if (!failure.empty()) lines.push_back(L"-->" + winui::wideFromUtf8(failure));
    return lines;
}

// One keys file and its signature, fetched into the download folder; the log lines of the
// refusal when either could not be.
std::optional<std::vector<std::wstring>> fetchVersion(const KeysPlaces& places, UpdaterServices& services,
                                                      const std::string& name, std::chrono::year_month_day date,
                                                      core::ServedKeys& served) {
    for (const std::string& file : {name, name + ".sig"}) {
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

TrustedKeysRecord readTrustedKeys(const std::string& appPath) {
    const std::string path = appPath + kTrustedKeysFile;
    if (!winui::fileExists(path)) return {};
    const std::optional<core::KeysRecord> record = core::parseKeysRecord(winui::readFileBytes(path));
    return {.record = record, .unreadable = !record};
}

KeysFetch fetchTrustedKeys(const KeysPlaces& places, UpdaterServices& services, const core::KeysTrust& trust,
                           std::chrono::year_month_day date) {
    core::ServedKeys newest;
    if (auto refused = fetchVersion(places, services, kKeysName, date, newest)) return {.walk = {}, .refusal = *refused};
    std::map<core::KeysVersion, core::ServedKeys> earlier;
    // The version the newest file claims only says which earlier ones to fetch: the walk
    // checks every one of them, and the claim with them.
    const std::optional<core::KeysVersion> claimed = core::claimedKeysVersion(newest.text);
    if (claimed && *claimed > trust.version) {
        for (core::KeysVersion version : core::keysVersionsBetween(trust, *claimed)) {
            const std::string name = core::servedKeysName(version);
            if (auto refused = fetchVersion(places, services, name, date, earlier[version])) {
                return {.walk = {}, .refusal = *refused};
            }
        }
    }
    const core::KeysWalk walk = core::walkReleaseKeys(trust, newest, earlier);
    if (walk.trust) return {.walk = walk, .refusal = {}};
    if (walk.refusal == core::KeysWalkRefusal::wentBack) {
        return {.walk = {}, .refusal = {L"密钥文件" + wide(kKeysName) + L"的版本" + std::to_wstring(walk.at) +
                                        L"低于已记录的版本" + std::to_wstring(trust.version) + L",拒绝回退."}};
    }
    // The newest is refused under its served name, an earlier version under its own.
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

core::MachineNumber machineNumber(const std::string& appPath, const std::string& downloadFolder) {
    const std::string path = appPath + kMachineNumberFile;
    if (winui::fileExists(path)) {
        if (auto kept = core::parseMachineNumber(core::withoutFinalLineBreak(winui::readFileBytes(path)))) return *kept;
    }
    const core::MachineNumber drawn = core::randomMachineNumber();
    winui::replaceFileDurably(path, core::machineNumberText(drawn) + "\r\n", downloadFolder + kMachineNumberFile + ".new");
    return drawn;
}
