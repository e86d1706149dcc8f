#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

// The end-to-end tests share the machine's registry, desktop and the program's
// single-instance mutex, so two runs of this program (two builds, or two people running
// the tests at once) take turns.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HANDLE turn = CreateMutexW(nullptr, FALSE, L"wallchanger_e2e_turn");
    const DWORD waited = WaitForSingleObject(turn, 240000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        fprintf(stderr, "another run of wallchanger_e2e kept its turn for four minutes\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    ReleaseMutex(turn);
    CloseHandle(turn);
    CoUninitialize();
    return result;
}
