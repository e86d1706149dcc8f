#include "winui/process_launcher.h"

#include "core/hand_over_scripts.h"
#include "winui/system_folder.h"
#include "winui/text.h"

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

namespace {

// The folder part of a full path, without the separators before the name (they may be
// doubled), a drive's root kept whole.
std::string folderOf(const std::string& path, std::size_t separator) {
    std::string folder = path.substr(0, separator);
    while (folder.size() > 2 && endsWithAnsiChar(folder, '\\')) folder.pop_back();
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';
    return folder;
}

}  // namespace

StartedProcess startScript(const std::string& scriptPath, WORD showState) {
    const std::string interpreter = systemFolder() + "cmd.exe";
    const std::size_t separator = findLastAnsiChar(scriptPath, '\\');
    if (separator == std::string::npos) return {};
    return startProcess({.commandLine = core::scriptCommandLine(interpreter, scriptPath.substr(separator + 1)),
                         .application = interpreter,
                         .folder = folderOf(scriptPath, separator),
                         .showState = showState});
}

}  // namespace winui
