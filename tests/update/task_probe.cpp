// A stand-in for a program the updater stops. "sleep" waits 30 s and ends with 7, so a
// probe that ends sooner with 0 was terminated. "kill-own-name" asks KillTask to stop
// every process of its own executable's name and ends with 42 when that request succeeded
// and it is still alive, with 43 when nothing was stopped. "kill-own-image" does the same
// through KillTaskAt with the full path of its own executable.
#include "update/Unit_KillProcess.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::string ownPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

std::string ownFileName() {
    const std::string full = ownPath();
    return full.substr(full.rfind('\\') + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
        Sleep(30000);
        return 7;
    }
    if (argc == 2 && std::strcmp(argv[1], "kill-own-name") == 0) return KillTask(ownFileName()) ? 42 : 43;
    if (argc == 2 && std::strcmp(argv[1], "kill-own-image") == 0) return KillTaskAt(ownPath()) ? 42 : 43;
    return 2;
}
