/*
 * Asks the Restart Manager which processes hold a file and words the answer for the log.
 * FileHolders loads the API once, opens a session, registers the one path, reads the process list
 * and passes each entry through HolderOf, which drops an entry whose process number has been
 * reused. A failure to load, start, register or list comes back as an empty vector, which
 * moveFailureLine turns into the plain line.
 */
#include "update/file_holders.h"

#include "winui/handles.h"
#include "winui/system_folder.h"
#include "winui/text.h"

namespace {

struct RestartManager {
    decltype(&::RmStartSession) RmStartSession;
    decltype(&::RmRegisterResources) RmRegisterResources;
    decltype(&::RmGetList) RmGetList;
    decltype(&::RmEndSession) RmEndSession;
};

// Gives all four entries or nothing, so that callers can use each pointer without testing it.
std::optional<RestartManager> load() {
    // Kept for the life of the process, as an import would be.
    HMODULE library = winui::loadSystemLibrary("rstrtmgr.dll");
    if (!library) return std::nullopt;
    RestartManager api{};
    if (!winui::resolveEntry(library, "RmStartSession", api.RmStartSession) ||
        !winui::resolveEntry(library, "RmRegisterResources", api.RmRegisterResources) ||
        !winui::resolveEntry(library, "RmGetList", api.RmGetList) || !winui::resolveEntry(library, "RmEndSession", api.RmEndSession))
        return std::nullopt;
    return api;
}

const RestartManager* restartManager() {
    // Loaded at the first call and kept, a failure too, so a library that could not be had is not
    // tried again.
    static const std::optional<RestartManager> api = load();
    return api ? &*api : nullptr;
}

bool sameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The number of holders can change between calls, so the buffer is grown and the question asked
// again. With 6 holders the first call, with room for 4, answers ERROR_MORE_DATA and sets needed
// to 6; the second has room for 6. Three answers that do not fit, or another error, give an empty
// list.
std::vector<RM_PROCESS_INFO> affectedProcesses(const RestartManager& rm, DWORD session) {
    std::vector<RM_PROCESS_INFO> processes(4);
    for (int tries = 0; tries < 3; ++tries) {
        UINT needed = 0;
        UINT count = static_cast<UINT>(processes.size());
        DWORD reasons = 0;
        const DWORD result = rm.RmGetList(session, &needed, &count, processes.data(), &reasons);
        if (result == ERROR_SUCCESS) {
            processes.resize(count);
            return processes;
        }
        if (result != ERROR_MORE_DATA) break;
        processes.resize(needed);
    }
    return {};
}

}  // namespace

std::optional<FileHolder> HolderOf(const RM_PROCESS_INFO& info) {
    const FileHolder named{info.strAppName, info.Process.dwProcessId};
    winui::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.Process.dwProcessId));
    if (!process) return named;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return named;
    // The holder has ended, and its number now names another program.
    if (!sameTime(created, info.Process.ProcessStartTime)) return std::nullopt;
    wchar_t image[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) return named;
    const std::wstring path(image, size);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    return FileHolder{path.substr(path.find_last_of(L"\\/") + 1), info.Process.dwProcessId};
}

std::vector<FileHolder> FileHolders(const std::string& file) {
    const RestartManager* rm = restartManager();
    if (!rm) return {};
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (rm->RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
    std::vector<FileHolder> holders;
    const std::wstring path = winui::wideFromAnsi(file);
    LPCWSTR files[] = {path.c_str()};
    if (rm->RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        for (const RM_PROCESS_INFO& info : affectedProcesses(*rm, session))
            if (std::optional<FileHolder> holder = HolderOf(info)) holders.push_back(std::move(*holder));
    }
    // Reached also when registering failed, because the session is open from RmStartSession on.
    rm->RmEndSession(session);
    return holders;
}

std::wstring moveFailureLine(const std::wstring& name, const std::vector<FileHolder>& holders) {
    if (holders.empty()) return L"-->" + name + L"无法替换,安装失败.";
    std::wstring named;
    for (const FileHolder& holder : holders) {
        if (!named.empty()) named += L"、";
        named += holder.name + L"(进程 " + std::to_wstring(holder.processId) + L")";
    }
    return L"-->" + name + L"无法替换: 被 " + named + L" 占用";
}
