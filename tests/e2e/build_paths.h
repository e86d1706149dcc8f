#pragma once
#include <filesystem>

namespace e2e {

// The program built beside this test, and the wallpaper committed with its sources, as
// Windows paths (the build tree is reached through Wine's drive Z:).
std::filesystem::path builtProgram();
std::filesystem::path builtUpdater();
// Small programs that stand in for the main program: one runs for 30 s when started with
// "sleep"; the other writes "started.txt" beside itself, telling how it was started.
std::filesystem::path builtTaskProbe();
std::filesystem::path builtStartProbe();
// The release tool of the same build, publish.exe.
std::filesystem::path builtPublisher();
std::filesystem::path committedWallpaper();
// A library that leaves "NAME.loaded" beside itself once loaded, built under the name of
// a library of the system ("icmp.dll").
std::filesystem::path builtPlantedLibrary(const std::wstring& name);

// "/a/b" as Wine's "Z:\a\b".
std::filesystem::path windowsPathOfUnixPath(const char* unixPath);

}  // namespace e2e
