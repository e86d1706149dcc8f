/*
 * Keeps the record of installed files and works out which of them a new list no longer names.
 * ListedFiles brings the list's lines into the same form as the recorded files, and FilesToRemove
 * compares the two by resolved place and then checks each dropped file's digest on disk. It only
 * returns the files to remove; nothing is deleted here.
 */
#include "update/installed_files_record.h"

#include "core/entry_checksum.h"
#include "core/update_entry.h"
#include "update/Unit_Function.h"
#include "winui/files.h"
#include "winui/text.h"

#include <windows.h>

RecordRead<std::vector<core::InstalledFile>> readInstalledFilesRecord(const std::string& appPath) {
    return readRecord<std::vector<core::InstalledFile>>(
        appPath + std::string(core::installedFilesName),
        [](const std::string& text) { return core::parseInstalledFiles(text, winui::systemLeadBytes()); });
}

// A record that gave no value reads as an empty list here; readInstalledFilesRecord keeps the full
// result of the read.
std::vector<core::InstalledFile> ReadInstalledFiles(const std::string& appPath) {
    return readInstalledFilesRecord(appPath).value.value_or(std::vector<core::InstalledFile>{});
}

void WriteInstalledFiles(const std::string& appPath, const std::vector<core::InstalledFile>& files,
                         const std::string& scratchFolder) {
    const std::string name(core::installedFilesName);
    winui::replaceFileDurably(appPath + name, core::installedFilesText(files), scratchFolder + name);
}

std::vector<core::InstalledFile> ListedFiles(const std::vector<std::string>& listLines) {
    std::vector<core::InstalledFile> files;
    for (const std::string& line : listLines) {
        const core::EntryParse parse = core::parseUpdateEntry(line, winui::systemLeadBytes(), winui::lowerAnsi);
        if (parse.kind != core::EntryParse::Kind::entry) continue;
        const core::EntryChecksum checksum = core::entryChecksum(parse.entry, core::ChecksumDemand::required);
        // A line without a usable digest is left out, since FilesToRemove needs one to compare
        // with the file on disk.
        if (checksum.digest) files.push_back({parse.entry.name, parse.entry.folder, *checksum.digest});
    }
    return files;
}

std::vector<core::InstalledFile> FilesToRemove(const std::string& appPath,
                                               const std::vector<core::InstalledFile>& recorded,
                                               const std::vector<core::InstalledFile>& listed) {
    // The path the install would open, up to letter case as the system compares names.
    const auto place = [&](const core::InstalledFile& file) {
        // Two spellings of one path must give the same key, or a file still listed could pass for
        // a dropped one: "Data\a.pak" and "data\A.PAK" both end in "DATA\A.PAK".
        std::wstring path = ResolvedPath(winui::wideFromAnsi(appPath + file.folder + file.name));
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
        return winui::utf8FromWide(path);
    };
    std::vector<core::InstalledFile> removed;
    for (const core::InstalledFile& file : core::droppedFiles(recorded, listed, place))
        if (GetFileSha256ByName(appPath + file.folder + file.name) == file.digest) removed.push_back(file);
    return removed;
}
