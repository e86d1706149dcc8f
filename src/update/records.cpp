/*
 * Pairs a check with its log line for each record and runs the checks in table order, so that
 * order decides which of several unreadable records is named.
 */
#include "update/records.h"

#include "update/health_watch.h"
#include "update/installed_files_record.h"
#include "update/log_lines.h"
#include "update/release_lists.h"
#include "update/trusted_keys.h"

#include <functional>
#include <vector>

std::optional<std::wstring> unreadableRecord(const std::string& appPath, bool rooted) {
    struct Record {
        std::function<bool()> unreadable;
        std::wstring line;
    };
    // The checks hold appPath and rooted by reference, so the table must not outlive this call.
    // Without a root, && skips reading the trusted keys.
    const std::vector<Record> records{
        {[&] { return rooted && readTrustedKeys(appPath).unreadable; },
         L"密钥记录" + wide(kTrustedKeysFile) + L"无效,无法检查密钥版本."},
        {[&] { return readInstalledRelease(appPath).unreadable; },
         L"已安装版本记录" + wide(std::string(core::installedReleaseFileName)) + L"无效,无法检查发布版本."},
        {[&] { return ReadRefusedReleases(appPath).unreadable; },
         L"拒绝安装版本记录" + wide(std::string(core::refusedReleasesName)) + L"无效,无法检查发布版本."},
        {[&] { return readInstalledFilesRecord(appPath).unreadable; },
         L"已安装文件记录" + wide(std::string(core::installedFilesName)) + L"无效,无法检查要删除的文件."},
        {[&] { return readMachineNumber(appPath).unreadable; },
         L"本机编号记录" + wide(kMachineNumberFile) + L"无效,无法检查分批发布."},
    };
    for (const Record& record : records) {
        // If the installed release and the machine number are both unreadable, the release's line
        // returns and the number is not read.
        if (record.unreadable()) return record.line;
    }
    return std::nullopt;
}
