// A stand-in program for tests that start another program: it writes where it was
// started from, its command line and the show state it was given (or "-" for none) into
// "started.txt" beside itself, a line each, then ends.
#include <windows.h>

#include <string>

int main() {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string report(exe, n);
    report.resize(report.rfind('\\') + 1);
    const std::string reportPath = report + "started.txt";

    char folder[MAX_PATH];
    DWORD m = GetCurrentDirectoryA(MAX_PATH, folder);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const std::string show =
        (startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : std::string("-");
    const std::string text = std::string(folder, m) + "\r\n" + GetCommandLineA() + "\r\n" + show;
    // Written beside and then renamed: a test polling for the report never meets it half
    // written or still held open by this program.
    const std::string partPath = reportPath + ".part";
    HANDLE file = CreateFileA(partPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExA(partPath.c_str(), reportPath.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
