#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

namespace winui {

// Small whole-file operations on ANSI paths, with the framework's error texts.
bool fileExists(const std::string& ansiPath);
// The whole content as bytes; raises "Cannot open file ..." or, when a read fails part-way,
// "Cannot read file ...": never a part of the file.
std::string readFileBytes(const std::string& ansiPath);
// Creates or replaces the file with exactly these bytes; raises "Cannot create file ...".
void writeFileBytes(const std::string& ansiPath, const std::string& bytes);
// Replaces the file with exactly these bytes so that a power cut leaves either the old file
// or the whole new one, never a part of it or a file of zeros: the bytes go to
// `scratchPath` (beside it, on the same volume), are flushed to disk and moved over the
// file in one rename, written through. Raises "Cannot create file ..." or "Cannot write
// file ..."; the scratch file is gone then.
void replaceFileDurably(const std::string& ansiPath, const std::string& bytes, const std::string& scratchPath);

// Writes all `len` bytes at the file's current position. The system may take fewer bytes
// than asked and still report success (Wine does on a volume that fills up), leaving no
// error to read: the rest is written again, so that the error raised is the one the
// system gives for the bytes it refuses, "Cannot write file "<path>". <reason>".
void writeWhole(HANDLE file, const void* data, std::size_t len, const std::string& ansiPath);

// The folder of the running executable, with a trailing "\", and its full path.
std::string programFolder();
std::string programPath();

}  // namespace winui
