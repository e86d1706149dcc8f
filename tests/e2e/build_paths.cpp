/*
 * Gives the tests Windows paths to build products and to the wallpaper, by passing Unix paths held
 * in macros through one conversion for Wine.
 */
#include "build_paths.h"

#include <string>

namespace e2e {

std::filesystem::path windowsPathOfUnixPath(const char* unixPath) {
    // The Unix path must begin with a slash: "Z:\a" is absolute, while "Z:a" would depend on the
    // drive's current folder.
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return std::filesystem::path(path);
}

std::filesystem::path builtProgram() { return windowsPathOfUnixPath(WALLCHANGER_EXE); }

std::filesystem::path builtUpdater() { return windowsPathOfUnixPath(UPDATE_EXE); }

std::filesystem::path builtTaskProbe() { return windowsPathOfUnixPath(TASK_PROBE_EXE); }

std::filesystem::path builtStartProbe() { return windowsPathOfUnixPath(START_PROBE_EXE); }

std::filesystem::path builtPublisher() { return windowsPathOfUnixPath(PUBLISH_EXE); }

std::filesystem::path committedWallpaper() { return windowsPathOfUnixPath(WALLPAPER_ASSET); }

std::filesystem::path builtPlantedLibrary(const std::wstring& name) {
    return windowsPathOfUnixPath(PLANTED_LIBRARIES) / name;
}

}  // namespace e2e
