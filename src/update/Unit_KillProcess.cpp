#include "update/Unit_KillProcess.h"

#include "core/process_name.h"
#include "update/Unit_Function.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <tlhelp32.h>

#include <cstring>
#include <type_traits>

namespace {

// The ANSI process snapshot calls, looked up by name: the wide build's headers only
// declare them under the wide names' macros, and a system without them terminates nothing.
struct ToolHelp {
    using Snapshot = HANDLE(WINAPI*)(DWORD, DWORD);
    using Walk = BOOL(WINAPI*)(HANDLE, tagPROCESSENTRY32*);
    Snapshot snapshot = nullptr;
    Walk first = nullptr;
    Walk next = nullptr;

    bool present() const { return snapshot && first && next; }
};

// The calls go through these types, so they must be the header's ANSI declarations,
// calling convention included; the wide build's macros hide the ANSI names meanwhile.
#pragma push_macro("Process32First")
#pragma push_macro("Process32Next")
#undef Process32First
#undef Process32Next
static_assert(std::is_same_v<ToolHelp::Snapshot, decltype(&CreateToolhelp32Snapshot)>);
static_assert(std::is_same_v<ToolHelp::Walk, decltype(&Process32First)>);
static_assert(std::is_same_v<ToolHelp::Walk, decltype(&Process32Next)>);
#pragma pop_macro("Process32Next")
#pragma pop_macro("Process32First")

template <typename Entry>
Entry kernelEntry(const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

const ToolHelp& toolHelp() {
    static const ToolHelp calls{kernelEntry<ToolHelp::Snapshot>("CreateToolhelp32Snapshot"),
                                kernelEntry<ToolHelp::Walk>("Process32First"),
                                kernelEntry<ToolHelp::Walk>("Process32Next")};
    return calls;
}

std::string exeText(const tagPROCESSENTRY32& entry) {
    return std::string(entry.szExeFile, strnlen(entry.szExeFile, sizeof entry.szExeFile));
}

// Calls `act` with every process of the snapshot but the updater's own. The updater may be
// asked to stop the file it runs from (an update list that names "update.exe"); ending
// itself would break off the run half-way, so it never does.
template <typename Act>
void forEachOtherProcess(Act act) {
    const ToolHelp& calls = toolHelp();
    if (!calls.present()) return;
    winui::KernelHandle snapshot(calls.snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    const DWORD self = GetCurrentProcessId();
    tagPROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = calls.first(snapshot.get(), &entry); more; more = calls.next(snapshot.get(), &entry))
        if (entry.th32ProcessID != self) act(entry);
}

// Asks the process to end and waits until it has: on Windows a terminated process goes on
// ending for a while, and its image stays locked against the install until it is gone.
// The wait is bounded, so a process that cannot end does not hold the run for ever.
enum class Ending { refused, ended, stillEnding };

Ending endProcess(HANDLE process, ProcessEndWait wait = WaitForSingleObject) {
    if (!TerminateProcess(process, 0)) return Ending::refused;
    return wait(process, ProcessEndWaitMs) == WAIT_OBJECT_0 ? Ending::ended : Ending::stillEnding;
}

// The full path of the file the process runs from; empty when the system does not say.
std::wstring imagePath(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return {};
    path.resize(length);
    return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

int KillTask(const std::string& exeName) {
    int result = 0;
    forEachOtherProcess([&](const tagPROCESSENTRY32& entry) {
        if (!core::processNameMatches(exeText(entry), exeName, winui::systemLeadBytes())) return;
        winui::KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        result = process && endProcess(process.get()) != Ending::refused;
    });
    return result;
}

int KillTaskAt(const std::string& imageFile, ProcessEndWait wait) {
    if (imageFile.empty()) return 0;
    const std::wstring wanted = ResolvedPath(winui::wideFromAnsi(imageFile));
    int ended = 0;
    forEachOtherProcess([&](const tagPROCESSENTRY32& entry) {
        // The image is read through the handle that terminates, so a process that ended
        // and left its number to another meanwhile is never the one stopped.
        winui::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                                                FALSE, entry.th32ProcessID));
        if (!process) return;
        const std::wstring image = imagePath(process.get());
        if (!image.empty() && samePath(ResolvedPath(image), wanted) && endProcess(process.get(), wait) == Ending::ended)
            ++ended;
    });
    return ended;
}

bool SetPrivilege(HANDLE token, const std::string& privilege, bool enable) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, privilege.c_str(), &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    DWORD returned = 0;
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, &returned);
    return GetLastError() == ERROR_SUCCESS;
}

bool EnableDebugPrivilege() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &opened)) return false;
    winui::KernelHandle token(opened);
    return SetPrivilege(token.get(), "SeDebugPrivilege", true);
}
