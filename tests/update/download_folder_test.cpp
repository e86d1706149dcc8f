#include "folder_link.h"
#include "temp_folder.h"

#include "update/download_folder.h"
#include "winui/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

using testing_support::FolderLink;
using testing_support::TempFolder;

bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool realFolder(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

class DownloadFolder : public ::testing::Test {
protected:
    TempFolder program{"download_folder"};
    const std::string update = program.path("Update");
};

TEST_F(DownloadFolder, MissingFolderIsMadeAndARealOneIsTakenAsFound) {
    EXPECT_TRUE(MakeDownloadFolder(update));
    EXPECT_TRUE(realFolder(update));
    winui::writeFileBytes(update + "\\main.exe", "partial");
    EXPECT_TRUE(MakeDownloadFolder(update));
    EXPECT_EQ(winui::readFileBytes(update + "\\main.exe"), "partial") << "a download to resume stays";
}

TEST_F(DownloadFolder, FileInItsPlaceIsNoFolder) {
    winui::writeFileBytes(update, "not a folder");
    EXPECT_FALSE(MakeDownloadFolder(update));
    EXPECT_EQ(winui::readFileBytes(update), "not a folder");
}

TEST_F(DownloadFolder, LinkInItsPlaceIsNeverFollowed) {
    // Links to a folder with files and to an empty one: a removal that follows the link
    // would empty the first, or delete the second, outside the program folder.
    TempFolder elsewhere("download_folder_target");
    CreateDirectoryA(elsewhere.path("full").c_str(), nullptr);
    CreateDirectoryA(elsewhere.path("empty").c_str(), nullptr);
    winui::writeFileBytes(elsewhere.path("full\\keep.txt"), "someone's file");
    const std::string outside = elsewhere.path().substr(0, elsewhere.path().size() - 1);
    const std::string fromProgramFolder = "..\\" + outside.substr(outside.rfind('\\') + 1) + "\\";
    for (const char* target : {"full", "empty"}) {
        const FolderLink link(update, fromProgramFolder + target);
        ASSERT_TRUE(link.made()) << target;

        const bool made = MakeDownloadFolder(update);
        EXPECT_TRUE(realFolder(elsewhere.path(target))) << target << ": the folder the link leads to stays";
        EXPECT_EQ(winui::readFileBytes(elsewhere.path("full\\keep.txt")), "someone's file") << target;
        if (underWine()) {
            // Wine opens and deletes a folder link's target whatever is asked: the link
            // cannot be removed as a link there, so it stays and is refused.
            EXPECT_FALSE(made) << target;
            EXPECT_TRUE(link.made()) << target;
        } else {
            EXPECT_TRUE(made) << target;
            EXPECT_TRUE(realFolder(update)) << target << ": made afresh in the link's place";
            RemoveDirectoryA(update.c_str());
        }
    }
}

}  // namespace
