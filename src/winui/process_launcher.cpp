#include "winui/process_launcher.h"

namespace winui {

bool StartedProcess::waitForExit(DWORD timeoutMs) const {
    return process_ && WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
}

StartedProcess startProcess(const ProcessStartArgs& args) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = args.showState;
    PROCESS_INFORMATION started{};
    // The system may write into the command line, so it gets a copy of its own.
    std::string commandLine = args.commandLine;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, args.flags, nullptr,
                        args.folder.empty() ? nullptr : args.folder.c_str(), &startup, &started))
        return {};
    // Nobody here needs its first thread; only the process is kept.
    KernelHandle thread(started.hThread);
    return StartedProcess(KernelHandle(started.hProcess), started.dwProcessId);
}

}  // namespace winui
