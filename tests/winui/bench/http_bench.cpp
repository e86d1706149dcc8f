// http_bench METHOD URL FILE: fetches URL into FILE by one method and prints one line,
//   METHOD SECONDS BYTES EVENTS PEAK_WORKING_SET_KIB PEAK_PRIVATE_KIB
// timed inside this process, so Wine's start-up is not counted. Methods:
//   component  winui::HttpGet, as the updater uses it
//   contract   the bare contract the component keeps: a worker reads 1025 bytes at a time
//              from WinINet, writes them, and waits on one SendMessage to the window thread
//              for each piece
//   urlmon     URLDownloadToFileA
#include "core/url.h"
#include "winui/http_get.h"

#include <windows.h>
#include <psapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The progress message carries a Progress pointer in lParam; the end message carries nothing.
constexpr UINT kProgressMessage = WM_APP + 1;
constexpr UINT kEndedMessage = WM_APP + 2;

struct Progress {
    std::int64_t totalSize;
    std::int64_t readed;
};

// What the window thread sees, as a progress handler would keep it.
std::int64_t lastReaded = 0;
// Stays 0 for urlmon, which reports no progress here, so the last check in main is skipped for it.
std::int64_t events = 0;
bool ended = false;

// The counter has an arbitrary zero, so only differences mean anything: 25,000,000 ticks at
// 10,000,000 per second are 2.5 s.
double nowSeconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Ends the whole process, even when called on the worker thread, so callers need no failure path
// of their own.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "http_bench: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

// GetMessageW also runs the window procedure for messages sent from the worker, without returning.
// The flag is tested before each wait, so the loop stops right after the dispatch that sets it.
void pumpUntilEnded() {
    MSG msg;
    while (!ended && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

void viaComponent(const std::string& url, const std::string& file) {
    winui::HttpGet get;
    get.settings.url = url;
    get.settings.fileName = file;
    get.onProgress = [](std::int64_t, std::int64_t readed) {
        lastReaded = readed;
        ++events;
    };
    get.onDoneFile = [](const std::string&, std::int64_t) { ended = true; };
    get.onError = [](const std::string& reason) { fail("the transfer failed: " + reason); };
    get.getFile();
    pumpUntilEnded();
}

LRESULT CALLBACK contractWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kProgressMessage) {
        // Points into the worker's stack, which stays valid because the worker is blocked in
        // SendMessageW until this returns.
        lastReaded = reinterpret_cast<const Progress*>(lParam)->readed;
        ++events;
        return 0;
    }
    if (msg == kEndedMessage) {
        ended = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Lives on viaContract's stack while the worker reads it through a pointer.
struct ContractJob {
    core::HttpAddress address;
    std::string file;
    HWND window;
};

DWORD WINAPI contractWorker(void* parameter) {
    const ContractJob& job = *static_cast<const ContractJob*>(parameter);
    HINTERNET session = InternetOpenA("UtilMind HTTPGet", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, job.address.host.c_str(), job.address.port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    const char* acceptTypes[] = {"*/*", nullptr};
    // Reload and no cache write make each run fetch over the network, so an earlier run cannot
    // shorten a later one.
    HINTERNET request = HttpOpenRequestA(connection, "GET", job.address.object.c_str(), "HTTP/1.1", nullptr,
                                         acceptTypes, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!request || !HttpSendRequestA(request, nullptr, 0, nullptr, 0)) fail("cannot send the request");
    char length[32];
    DWORD size = sizeof length;
    // The total stays 0 when the server announces no length.
    Progress progress{0, 0};
    if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr))
        progress.totalSize = std::atoll(length);
    HANDLE file = CreateFileA(job.file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot create " + job.file);
    // If reads fill the buffer, a 3000-byte body comes as 1025, 1025 and 950 bytes: three events.
    char piece[1025];
    DWORD got = 0;
    while (InternetReadFile(request, piece, sizeof piece, &got) && got > 0) {
        DWORD written = 0;
        WriteFile(file, piece, got, &written, nullptr);
        // Counted before the message goes out, so the last event carries the full number of bytes
        // received.
        progress.readed += got;
        SendMessageW(job.window, kProgressMessage, 0, reinterpret_cast<LPARAM>(&progress));
    }
    CloseHandle(file);
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    // Posted, because GetMessageW returns only for posted messages. A sent one would set the flag
    // inside the wait, and the pump would go on waiting.
    PostMessageW(job.window, kEndedMessage, 0, 0);
    return 0;
}

void viaContract(const std::string& url, const std::string& file) {
    std::optional<core::HttpAddress> address = core::httpAddressOf(url);
    if (!address) fail("not an HTTP address: " + url);
    WNDCLASSW wc{};
    wc.lpfnWndProc = contractWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HttpBenchContract";
    RegisterClassW(&wc);
    // A message-only window is never shown but belongs to this thread, which must pump for the
    // worker's SendMessageW to return.
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ContractJob job{*address, file, window};
    HANDLE worker = CreateThread(nullptr, 0, contractWorker, &job, 0, nullptr);
    pumpUntilEnded();
    // The end message is posted before the worker has returned, so the thread is awaited before
    // job goes out of scope.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    DestroyWindow(window);
}

void viaUrlmon(const std::string& url, const std::string& file) {
    // Blocks until the file is complete, so this method needs no pump.
    if (URLDownloadToFileA(nullptr, url.c_str(), file.c_str(), 0, nullptr) != S_OK) fail("URLDownloadToFileA failed");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: http_bench component|contract|urlmon URL FILE\n");
        return 2;
    }
    const std::string method = argv[1], url = argv[2], file = argv[3];
    const double start = nowSeconds();
    if (method == "component")
        viaComponent(url, file);
    else if (method == "contract")
        viaContract(url, file);
    else if (method == "urlmon")
        viaUrlmon(url, file);
    else
        fail("unknown method " + method);
    const double seconds = nowSeconds() - start;

    WIN32_FILE_ATTRIBUTE_DATA data;
    // Stays -1 when the file cannot be found. Otherwise the two halves are joined: high 1 and low
    // 5 give 4294967301.
    long long bytes = -1;
    if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data))
        bytes = static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    // The extended structure begins with the same fields as the basic one, which makes the cast
    // below work. Peaks cover the whole process, hence one method per run.
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    std::printf("%s %.3f %lld %lld %llu %llu\n", method.c_str(), seconds, bytes, static_cast<long long>(events),
                static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024),
                static_cast<unsigned long long>(memory.PeakPagefileUsage / 1024));
    // Runs after the result line is printed, so a mismatch still leaves the figures on stdout but
    // exits with 1.
    if (events && lastReaded != bytes) fail("the last progress event does not reach the file size");
    return 0;
}
