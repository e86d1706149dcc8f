#pragma once
#include "core/installed_files.h"
#include "update/records.h"

#include <string>
#include <vector>

// The record of the files the updater installed, "InstalledFiles.txt" in the program folder
// beside the release record, kept with a key configured; the text is core/installed_files.

// The record as the folder holds it (see records.h).
RecordRead<std::vector<core::InstalledFile>> readInstalledFilesRecord(const std::string& appPath);
// Its files: none when there is none. A run reads it only once it found it readable.
std::vector<core::InstalledFile> ReadInstalledFiles(const std::string& appPath);
// Replaces the record whole, also across a power cut; `scratchFolder` (with its trailing
// "\") takes the new text first. Raises the framework's file error when it cannot.
void WriteInstalledFiles(const std::string& appPath, const std::vector<core::InstalledFile>& files,
                         const std::string& scratchFolder);

// The files a verified update list names, with the SHA-256 each line carries; lines
// without one are left out.
std::vector<core::InstalledFile> ListedFiles(const std::vector<std::string>& listLines);

// The recorded files the listed release dropped that the install stage removes: those
// still in place byte for byte as they were installed, and lying where no listed file lies
// once the system has resolved both places (".\data\" is "data\"). A file changed since
// stays.
std::vector<core::InstalledFile> FilesToRemove(const std::string& appPath,
                                               const std::vector<core::InstalledFile>& recorded,
                                               const std::vector<core::InstalledFile>& listed);
