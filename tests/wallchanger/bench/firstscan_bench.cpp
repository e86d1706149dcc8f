// firstscan_bench scan FOLDER WORKERS LIST: one first scan of FOLDER (JPEGs without their
// BMP twins) on WORKERS conversion threads (0: the program's own choice), timed inside this
// process. Prints one line with the workers, the wall time, the processor time of the whole
// process (every thread) and the items; writes the image list to LIST, one path a line.
// Its memory is watched from outside (scripts/bench-firstscan): Wine keeps no count of a
// process's private memory.
//
// firstscan_bench write FOLDER: for every BMP below FOLDER, writes a file of the same size
// beside it in the scan's pattern (bands of 16 rows through winui::FileSink: a temporary
// file moved into place), one after the other, then deletes them: the writing's share of a
// scan. Prints its wall time and the bytes written.
#include "bench_clock.h"
#include "wallchanger/function_module.h"
#include "winui/application.h"
#include "winui/file_stream.h"
#include "winui/files.h"
#include "winui/form.h"
#include "winui/handles.h"
#include "winui/list_box.h"
#include "winui/status_bar.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

double processorMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

int scan(const std::string& folder, unsigned workers, const std::string& listPath) {
    winui::Application::instance().initialize();
    winui::Form form(winui::FormCreateArgs{.caption = L"firstscan_bench", .clientWidth = 554, .clientHeight = 464});
    winui::StatusBar statusBar(form.handle(), {200, 150}, 23);
    winui::ListBox list(form.handle(),
                        winui::ListBoxCreateArgs{.bounds = winui::Bounds{4, 48, 133, 225}, .multiSelect = true});
    const unsigned used = workers == 0 ? ScanWorkerCount() : workers;

    const double startMs = nowMs();
    const double startProcessorMs = processorMs();
    LoadImageFolder(folder, list, statusBar, false, used);
    const double wallMs = nowMs() - startMs;
    const double scanProcessorMs = processorMs() - startProcessorMs;

    std::ofstream out(listPath, std::ios::binary);
    for (const std::string& item : list.items()) out << item << "\n";
    std::printf("workers %u wall_s %.3f cpu_s %.3f items %d\n", used, wallMs / 1000, scanProcessorMs / 1000,
                list.count());
    return 0;
}

std::vector<std::string> bmpFiles(const std::string& root) {
    std::vector<std::string> found;
    std::deque<std::string> queue{root.back() == '\\' ? root : root + "\\"};
    while (!queue.empty()) {
        const std::string folder = queue.front();
        queue.pop_front();
        WIN32_FIND_DATAA entry;
        winui::FindHandle search(FindFirstFileA((folder + "*.*").c_str(), &entry));
        if (!search) continue;
        do {
            const std::string_view name = entry.cFileName;
            if (name == "." || name == "..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                queue.push_back(folder + entry.cFileName + "\\");
            else if (name.ends_with(".bmp"))
                found.push_back(folder + entry.cFileName);
        } while (FindNextFileA(search.get(), &entry));
    }
    return found;
}

int write(const std::string& folder) {
    const std::vector<std::string> bmps = bmpFiles(folder);
    double wallMs = 0;
    unsigned long long written = 0;
    for (const std::string& bmp : bmps) {
        std::uint8_t header[54] = {};
        winui::FileSource(bmp).read(header, sizeof header);
        const auto field = [&](int at) {
            std::int32_t value;
            std::memcpy(&value, header + at, sizeof value);
            return value;
        };
        const std::uint64_t size = static_cast<std::uint32_t>(field(2));
        const std::uint64_t stride = (static_cast<std::uint64_t>(field(18)) * field(28) / 8 + 3) / 4 * 4;
        const std::vector<std::uint8_t> band(stride * 16);
        const std::string copy = bmp + ".written";
        const double startMs = nowMs();
        {
            winui::FileSink sink(copy);
            for (std::uint64_t at = 0; at < size; at += band.size())
                sink.writeAt(at, band.data(), static_cast<std::size_t>(std::min<std::uint64_t>(band.size(), size - at)));
            sink.commit();
        }
        wallMs += nowMs() - startMs;
        written += size;
        DeleteFileA(copy.c_str());
    }
    std::printf("files %zu written_mib %.1f wall_s %.3f\n", bmps.size(), written / (1024.0 * 1024.0), wallMs / 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "scan" && argc == 5) return scan(argv[2], static_cast<unsigned>(std::atoi(argv[3])), argv[4]);
        if (mode == "write" && argc == 3) return write(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "firstscan_bench: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: firstscan_bench scan FOLDER WORKERS LIST | firstscan_bench write FOLDER\n");
    return 2;
}
