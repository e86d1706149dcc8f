#include "wallchanger/Unit1.h"
#include "wallchanger/function_module.h"
#include "winui/application.h"
#include "winui/files.h"
#include "winui/system_folder.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything loads a library by name: from the system folder only.
    winui::searchLibrariesInSystemFolderOnly();
    winui::Application& app = winui::Application::instance();
    app.initialize();
    app.setTitle(L"Muralissa");

    // One running copy: a second one leaves at once, without a word. The handle stays
    // open for the life of the process.
    CreateMutexA(nullptr, FALSE, "Muralissa");
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    TForm1 form(ProgramPlace{winui::programFolder(), winui::programPath(), ScreenHasEightBitsOrFewer()});
    app.run();
    return 0;
}
