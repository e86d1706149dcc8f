// scan_bench FOLDER [ROUNDS]: times the image folder scan over FOLDER against
// "cmd /c dir /s /b FOLDER > nul" and against a bare breadth-first walk of the same tree,
// alternately, round after round. The tree is expected to hold only BMP files (or JPEGs
// whose twins exist), so the scan only enumerates and tests names. Every time is taken
// inside this process, so no side pays for starting Wine; cmd's own start-up is measured
// apart ("cmd /c rem") and shown so the listing alone can be read off.
#include "bench_clock.h"
#include "wallchanger/function_module.h"
#include "winui/application.h"
#include "winui/form.h"
#include "winui/handles.h"
#include "winui/list_box.h"
#include "winui/status_bar.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs a command line to its end and returns how long it took; a failure to start it or a
// non-zero exit ends the benchmark, since its time would mean nothing.
double timeCommand(const std::string& commandLine) {
    std::string mutableLine = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = nowMs();
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "scan_bench: cannot start: %s\n", commandLine.c_str());
        std::exit(1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double elapsed = nowMs() - start;
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (exitCode != 0) {
        std::fprintf(stderr, "scan_bench: exit code %lu from: %s\n", exitCode, commandLine.c_str());
        std::exit(1);
    }
    return elapsed;
}

double timeScan(const std::string& folder, winui::ListBox& list, winui::StatusBar& statusBar, int& found) {
    list.clear();
    const double start = nowMs();
    LoadImageFolder(folder, list, statusBar, false);
    const double elapsed = nowMs() - start;
    found = list.count();
    return elapsed;
}

// The floor for the scan: the same breadth-first walk with the same enumeration calls,
// testing the names only. Gives the number of BMP names met.
int bareWalk(const std::string& root) {
    std::deque<std::string> queue{root};
    int found = 0;
    while (!queue.empty()) {
        const std::string& folder = queue.front();
        WIN32_FIND_DATAA entry;
        winui::FindHandle search(FindFirstFileA((folder + "*.*").c_str(), &entry));
        if (search) {
            do {
                const std::string_view name = entry.cFileName;
                if (name == "." || name == "..") continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    queue.push_back(folder + entry.cFileName + "\\");
                else if (name.size() >= 3 && (name[name.size() - 3] | 0x20) == 'b' &&
                         (name[name.size() - 2] | 0x20) == 'm' && (name[name.size() - 1] | 0x20) == 'p')
                    ++found;
            } while (FindNextFileA(search.get(), &entry));
        }
        queue.pop_front();
    }
    return found;
}

double timeBareWalk(const std::string& root, int& found) {
    const double start = nowMs();
    found = bareWalk(root);
    return nowMs() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int runRounds(const std::string& folder, int rounds) {
    winui::Application::instance().initialize();
    winui::Form form(winui::FormCreateArgs{.caption = L"scan_bench", .clientWidth = 554, .clientHeight = 464});
    winui::StatusBar statusBar(form.handle(), {200, 150}, 23);
    winui::ListBox list(form.handle(), winui::ListBoxCreateArgs{.bounds = winui::Bounds{4, 48, 133, 225}, .multiSelect = true});

    const std::string dirCommand = "cmd.exe /c dir /s /b \"" + folder + "\" > nul";
    const std::string startupCommand = "cmd.exe /c rem";
    const std::string root = folder.back() == '\\' ? folder : folder + "\\";
    int found = 0;
    int walked = 0;
    // One untimed round first, so every timed round finds the same warm caches.
    timeCommand(dirCommand);
    timeBareWalk(root, walked);
    timeScan(folder, list, statusBar, found);

    std::vector<double> dirMs, startupMs, walkMs, scanMs;
    for (int round = 1; round <= rounds; ++round) {
        dirMs.push_back(timeCommand(dirCommand));
        startupMs.push_back(timeCommand(startupCommand));
        walkMs.push_back(timeBareWalk(root, walked));
        scanMs.push_back(timeScan(folder, list, statusBar, found));
        std::printf("round %2d: dir %8.1f ms  cmd start-up %6.1f ms  bare walk %7.1f ms  scan %8.1f ms  items %d\n",
                    round, dirMs.back(), startupMs.back(), walkMs.back(), scanMs.back(), found);
        std::fflush(stdout);
    }
    if (walked != found)
        std::printf("the bare walk met %d BMP names, the scan listed %d: the tree is not what this compares\n",
                    walked, found);

    const double dir = median(dirMs);
    const double startup = median(startupMs);
    const double walk = median(walkMs);
    const double scan = median(scanMs);
    std::printf("\nmedians over %d rounds, %d items\n", rounds, found);
    std::printf("  %-34s %10s\n", "", "ms");
    std::printf("  %-34s %10.1f\n", "dir /s /b (cmd /c, whole)", dir);
    std::printf("  %-34s %10.1f\n", "cmd start-up (cmd /c rem)", startup);
    std::printf("  %-34s %10.1f\n", "dir /s /b less cmd start-up", dir - startup);
    std::printf("  %-34s %10.1f\n", "bare walk (FindFirstFileA, names)", walk);
    std::printf("  %-34s %10.1f\n", "our scan (LoadImageFolder)", scan);
    std::printf("  %-34s %10.2f\n", "ratio scan / bare walk", scan / walk);
    std::printf("  %-34s %10.2f\n", "ratio scan / dir", scan / dir);
    std::printf("  %-34s %10.2f\n", "ratio scan / (dir less start-up)", scan / (dir - startup));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: scan_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 7;
    try {
        return runRounds(argv[1], rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scan_bench: %s\n", error.what());
        return 1;
    }
}
