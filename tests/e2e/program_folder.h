#pragma once
#include "build_paths.h"

#include <filesystem>
#include <string>

namespace e2e {

// The start of a program folder's name unless a test gives another: a blank and Chinese
// letters, as folder names on a Chinese desktop have.
inline constexpr const wchar_t* kProgramFolderStem = L"muralis e2e 壁纸";

// A fresh folder under the temporary folder holding a copy of a built program (by default
// wallchanger.exe), as a user would unpack it. Its name is the stem and a number. The
// folder and all in it go when the object goes.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::filesystem::path& builtExecutable = builtProgram(),
                           const std::wstring& stem = kProgramFolderStem);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path executable() const { return path_ / executableName_; }

    // The folder as the program names it: a Windows path with a trailing backslash.
    std::wstring withBackslash() const { return path_.wstring() + L"\\"; }

    // Makes the folders of `relative` and returns its full path.
    std::filesystem::path prepare(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
    std::filesystem::path executableName_;
};

}  // namespace e2e
