#include "update/Unit1.h"
#include "update/system_services.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/handles.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // One running copy: a second one, or one that cannot make the mutex, leaves at once and
    // without a word. The first holds it until the process ends.
    winui::KernelHandle mutex(CreateMutexW(nullptr, TRUE, L"Updexa程序"));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    winui::Application& app = winui::Application::instance();
    app.initialize();
    app.setTitle(L"Updexa程序");
    SystemServices services;
    TForm1 form(winui::programFolder(), services);
    app.run();
    return 0;
}
