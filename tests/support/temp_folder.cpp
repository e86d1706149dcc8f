/*
 * Makes uniquely named scratch folders, deletes them through the shell, and helps tests with paths
 * and file searches.
 */
#include "temp_folder.h"

#include <windows.h>
#include <shellapi.h>

namespace testing_support {

TempFolder::TempFolder(const std::string& stem) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int serial = 0;
    // Stem "upd" in process 1234 gives "upd_1234_1\" first, then "upd_1234_2\".
    path_ = std::string(temp) + stem + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial) +
            "\\";
    CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
    // The shell reads pFrom as a list ended by an empty string: this null and the one c_str() adds
    // end it.
    const std::string from = path_.substr(0, path_.size() - 1) + '\0';
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    SHFileOperationA(&operation);
}

std::string windowsPathOfBuildFile(std::string unixPath) {
    for (char& c : unixPath)
        if (c == '/') c = '\\';
    // Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a".
    return "Z:" + unixPath;
}

std::vector<std::string> filesMatching(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // Bare names without their folder; matching subfolders are listed too.
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

}  // namespace testing_support
