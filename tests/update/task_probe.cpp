// A stand-in for a program the updater stops. "sleep" waits 30 s and ends with 7, so a
// probe that ends sooner with 0 was terminated. "kill-own-name" asks KillTask to stop
// every process of its own executable's name and ends with 42 when that request succeeded
// and it is still alive, with 43 when nothing was stopped. "kill-own-image" does the same
// through KillTaskAt with the full path of its own executable.
// Started without an argument, as an updater starts its main program, it acts on the last
// line a test appended to its image: "exit N ..." ends at once with N, "sleep S ..." ends
// after S seconds with 0. Either first appends that line to "probe.log" beside itself, so a
// test sees which copy ran.
#include "update/Unit_KillProcess.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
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

// The last line of the probe's image, when it ends in a line break.
std::string appendedLine() {
    std::ifstream image(ownPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    if (!bytes.ends_with('\n')) return "";
    const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
    return bytes.substr(start == std::string::npos ? 0 : start + 1, bytes.size() - 1 - (start + 1));
}

int actOnAppendedLine() {
    const std::string line = appendedLine();
    std::istringstream words(line);
    std::string action;
    unsigned number = 0;
    if (!(words >> action >> number) || (action != "exit" && action != "sleep")) return 2;
    const std::string path = ownPath();
    std::ofstream(path.substr(0, path.rfind('\\') + 1) + "probe.log", std::ios::binary | std::ios::app) << line << "\n";
    if (action == "exit") return static_cast<int>(number);
    Sleep(number * 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
        Sleep(30000);
        return 7;
    }
    if (argc == 2 && std::strcmp(argv[1], "kill-own-name") == 0) return KillTask(ownFileName()) ? 42 : 43;
    if (argc == 2 && std::strcmp(argv[1], "kill-own-image") == 0) return KillTaskAt(ownPath()) ? 42 : 43;
    if (argc == 1) return actOnAppendedLine();
    return 2;
}
