#include "update/hand_over_script.h"

#include "winui/files.h"
#include "winui/handles.h"

#include <windows.h>

namespace {

void startHidden(const std::string& scriptPath) {
    std::string commandLine = "\"" + scriptPath + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    // The interpreter gets a console of its own without a window, so nothing of the script
    // shows and a console program that starts it keeps its own output.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started))
        return;
    // Nothing waits for the script; its handles are let go at once.
    winui::KernelHandle process(started.hProcess);
    winui::KernelHandle thread(started.hThread);
}

}  // namespace

std::string writeHandOverScript(const std::string& appPath, const core::HandOverScript& script) {
    const std::string path = appPath + "\\" + std::string(script.name);
    winui::writeFileBytes(path, script.text);
    return path;
}

void startHandOverScript(const std::string& appPath, const core::HandOverScript& script) {
    startHidden(writeHandOverScript(appPath, script));
}
