#pragma once
#include <string>

namespace winui {

// Small whole-file operations on ANSI paths, with the framework's error texts.
bool fileExists(const std::string& ansiPath);
// The whole content as bytes; raises "Cannot open file ..." or, when a read fails part-way,
// "Cannot read file ...": never a part of the file.
std::string readFileBytes(const std::string& ansiPath);
// Creates or replaces the file with exactly these bytes; raises "Cannot create file ...".
void writeFileBytes(const std::string& ansiPath, const std::string& bytes);

// The folder of the running executable, with a trailing "\", and its full path.
std::string programFolder();
std::string programPath();

}  // namespace winui
