#include "update/Unit_KillProcess.h"

#include "core/process_name.h"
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

BOOL terminateProcess(DWORD processId) {
    winui::KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    return process ? TerminateProcess(process.get(), 0) : FALSE;
}

}  // namespace

int KillTask(const std::string& exeName) {
    const ToolHelp& calls = toolHelp();
    if (!calls.present()) return 0;
    winui::KernelHandle snapshot(calls.snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;

    // The updater may be asked to stop the file it runs from (an update list that names
    // "update.exe"); ending itself would break off the run half-way, so it never does.
    const DWORD self = GetCurrentProcessId();
    int result = 0;
    tagPROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = calls.first(snapshot.get(), &entry); more; more = calls.next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) continue;
        if (core::processNameMatches(exeText(entry), exeName, winui::systemLeadBytes()))
            result = terminateProcess(entry.th32ProcessID);
    }
    return result;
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
