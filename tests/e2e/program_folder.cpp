/*
 * Claims a new folder by creating it, copies the executable in, and on destruction retries the
 * delete for about two seconds before giving up.
 */
#include "program_folder.h"

#include "build_paths.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

namespace e2e {

namespace {

std::filesystem::path uniqueTempFolder(const std::wstring& stem) {
    static int made = 0;
    wchar_t temp[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, temp) == 0) throw std::runtime_error("no temporary folder");
    for (;;) {
        const std::filesystem::path candidate = std::filesystem::path(temp) /
            (stem + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made));
        // create_directory answers false for a folder that is already there, such as one left by
        // an earlier process with the same id, so the loop moves on: "stem 1234-1", then "stem
        // 1234-2".
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
}

}  // namespace

ProgramFolder::ProgramFolder(const std::filesystem::path& builtExecutable, const std::wstring& stem)
    : path_(uniqueTempFolder(stem)), executableName_(builtExecutable.filename()) {
    std::filesystem::copy_file(builtExecutable, executable());
}

ProgramFolder::~ProgramFolder() {
    // A program that has just ended may hold its files a moment longer.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::error_code error;
        // The error_code form keeps a failed delete from throwing out of the destructor.
        std::filesystem::remove_all(path_, error);
        if (!error) return;
        Sleep(100);
    }
}

std::filesystem::path ProgramFolder::prepare(const std::filesystem::path& relative) const {
    const std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    return full;
}

}  // namespace e2e
