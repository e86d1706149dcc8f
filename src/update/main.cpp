#include "update/Unit1.h"
#include "update/run_log.h"
#include "update/system_services.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/system_folder.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything loads a library by name: from the system folder only, never from the
    // program folder, which users with fewer rights than this run may write to.
    winui::searchLibrariesInSystemFolderOnly();
    // One running copy: a second one, or one that cannot make the mutex, leaves at once and
    // without a word. The first holds it until the process ends. The exit code tells a
    // script that started the second that the update is not its to do now.
    winui::KernelHandle mutex(CreateMutexW(nullptr, TRUE, L"Updexa程序"));
    if (!mutex) return kExitFailed;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return kExitNotNow;
    // An install that an earlier run left half-way is settled before anything reads the
    // folder, the configuration included; the log file has its lines before the window.
    const std::string appPath = winui::programFolder();
    // Asked before the recovery settles the journal: a watch cut short has its release
    // refused, and this start installs nothing.
    const bool watchInterrupted = InstallWatchInterrupted(appPath);
    std::vector<std::wstring> recovered = OpenRun(appPath);

    winui::Application& app = winui::Application::instance();
    app.initialize();
    app.setTitle(L"Updexa程序");
    SystemServices services;
    TForm1 form(appPath, services, std::move(recovered), watchInterrupted);
    app.run();
    // The close sequence has started "Up_Update.bat", which can replace this program only
    // once its image is let go. Taking the window's sixty-odd controls down one by one, and
    // waiting for the transfers' workers, cost a second and more under Wine and held the
    // image that long; the system frees windows, handles and threads at the end in one go.
    // Only the tray icon is the shell's, and goes first.
    form.FormDestroy();
    ExitProcess(form.exitCode());
}
