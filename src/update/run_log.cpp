#include "update/run_log.h"

#include "core/run_log_text.h"
#include "update/folder_checks.h"
#include "update/file_places.h"
#include "update/release_install.h"
#include "update/release_lists.h"
#include "update/updater_version.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <windows.h>

#include <cstdint>
#include <optional>

namespace {

core::LocalTime localNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::wstring installedReleaseText(const std::string& appPath) {
    const RecordRead<core::ReleaseNumber> installed = readInstalledRelease(appPath);
    if (installed.value) return std::to_wstring(*installed.value);
    return installed.unreadable ? L"记录无效" : L"无";
}

winui::KernelHandle openLogFile(const std::string& path, DWORD disposition) {
    return winui::KernelHandle(CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                           disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The whole file from the handle, so that what the trim keeps comes from the file checked.
std::optional<std::string> readWhole(HANDLE file, LARGE_INTEGER size) {
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    LARGE_INTEGER start{};
    DWORD read = 0;
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) || read != text.size())
        return std::nullopt;
    return text;
}

}  // namespace

// The log opened as itself for reading and appending, or nothing (its lines are lost): a
// link at its place would have the lines written to, and a trim copy into the folder, a
// file the link leads to, and so would a file with another name (a hard link) outside. A
// missing log is made only as a new file: opening a link that leads nowhere to make the
// file would make its target (Wine follows such a link whatever is asked).
// Proving the place walks the whole path, which costs far more than the line itself; once
// proved, a line of the run is written after one look: the file reached is the very one
// proved, and still has one name. A link planted since leads to another file, a second
// name adds a name: either is proved again, and refused.
winui::KernelHandle RunLog::openLog(const std::string& path) const {
    if (IsFolderLink(path)) return {};
    winui::KernelHandle file = openLogFile(path, OPEN_EXISTING);
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) file = openLogFile(path, CREATE_NEW);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks != 1) return {};
    const FileIdentity identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (identity == proved_) return file;
    if (!IsSoleNameOf(file.get(), path)) return {};
    proved_ = identity;
    return file;
}

RunLog::RunLog(std::string appPath) : appPath_(std::move(appPath)) {}

void RunLog::write(const std::wstring& line) const {
    append(core::runLogLine(localNow(), winui::ansiFromWide(line), winui::systemLeadBytes()));
}

void RunLog::opening() const {
    write(L"升级程序启动,版本:" + std::wstring(kUpdaterVersion) + L",已安装的发布版本:" +
          installedReleaseText(appPath_));
}

int ExitCodeOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::updated:
        case RunOutcome::upToDate: return kExitDone;
        case RunOutcome::heldBack: return kExitNotNow;
        case RunOutcome::failed: return kExitFailed;
    }
    return kExitFailed;
}

void RunLog::closing(RunOutcome outcome, const std::wstring& reason) const {
    switch (outcome) {
        case RunOutcome::updated: write(L"本次升级结束:更新成功."); return;
        case RunOutcome::upToDate: write(L"本次升级结束:所有文件均为最新,无需更新."); return;
        case RunOutcome::heldBack: write(L"本次升级结束:分批发布,本机稍后更新."); return;
        case RunOutcome::failed: write(L"本次升级结束:更新失败(" + reason + L")."); return;
    }
}

void RunLog::append(const std::string& bytes) const {
    const std::string path = appPath_ + std::string(core::runLogName);
    winui::KernelHandle file = openLog(path);
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size)) return;
    if (static_cast<std::uint64_t>(size.QuadPart) + bytes.size() <= core::runLogLimit) {
        DWORD written = 0;
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        return;
    }
    const std::optional<std::string> text = readWhole(file.get(), size);
    file.reset();
    if (text) replaceWithNewerHalf(path, *text, bytes);
}

void RunLog::replaceWithNewerHalf(const std::string& path, const std::string& text, const std::string& bytes) const {
    // Written beside and moved over, so that an interruption leaves the old file whole.
    char fresh[MAX_PATH];
    if (!GetTempFileNameA(appPath_.c_str(), "log", 0, fresh)) return;
    try {
        winui::writeFileBytes(fresh, std::string(core::runLogKept(text, bytes.size())) + bytes);
        if (MoveFileExA(fresh, path.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    } catch (const std::exception&) {
    }
    DeleteFileA(fresh);
}

std::vector<std::wstring> OpenRun(const std::string& appPath) {
    const RunLog log(appPath);
    log.opening();
    std::vector<std::wstring> recovered = RecoverInstall(appPath);
    for (const std::wstring& line : recovered) log.write(line);
    return recovered;
}
