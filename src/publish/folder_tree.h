#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Walks of the folders publish replaces and deletes, which never pass through a link: a
// served folder can lie in a web root that others write, and a link there may lead
// anywhere, to the publisher's own files among them.
namespace publish {

// What a folder holds that publish must not replace it with: every symbolic link or
// junction (not entered), and every file that reads as a key file, each as its path
// relative to the folder with what it is.
std::vector<std::string> unreplaceableEntries(const std::filesystem::path& folder);

// Throws PublishError when the folder holds a key file where a server would hand it out:
// one of `keyFiles` (by any spelling of its path), or any file that reads as a key file.
void refuseKeyFilesIn(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& keyFiles);

// Deletes the folder and everything in it; a link inside is deleted as the link itself,
// never what it leads to. Throws PublishError or std::filesystem::filesystem_error.
void removeFolderTree(const std::filesystem::path& folder);

}  // namespace publish
