#include "winui/process_launcher.h"

#include "core/hand_over_scripts.h"
#include "winui/system_folder.h"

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
    if (!CreateProcessA(args.application.empty() ? nullptr : args.application.c_str(), commandLine.data(), nullptr,
                        nullptr, FALSE, args.flags, nullptr, args.folder.empty() ? nullptr : args.folder.c_str(),
                        &startup, &started))
        return {};
    // Nobody here needs its first thread; only the process is kept.
    KernelHandle thread(started.hThread);
    return StartedProcess(KernelHandle(started.hProcess), started.dwProcessId);
}

StartedProcess startScript(const std::string& scriptPath, WORD showState) {
    const std::string interpreter = systemFolder() + "cmd.exe";
    return startProcess({.commandLine = core::scriptCommandLine(interpreter, scriptPath),
                         .application = interpreter,
                         .showState = showState});
}

}  // namespace winui
