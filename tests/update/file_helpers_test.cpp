/*
 * Runs the file helpers behind an update against real files in throwaway folders and checks what
 * is left on disk. Each test builds its own folder, calls one helper, then looks at the result
 * and, where files may change, at the contents and neighbours through separate calls. Failures are
 * provoked with missing folders, a handle that blocks the rename and a read-only file. The tests
 * share only the process's current folder, which the one test that changes it puts back.
 */
#include "folder_link.h"
#include "temp_folder.h"

#include "update/Unit_Function.h"
#include "update/folder_checks.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

using testing_support::TempFolder;

// Asks for the attributes of the entry itself, so folders count as existing, and so does a link,
// without its target being looked at.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(FolderWriteRefused, WritableFolderKeepsNoTrialFileAndOtherFailuresAreLeftToTheWrites) {
    TempFolder folder(winui::ansiFromWide(L"写入 权限"));
    EXPECT_FALSE(FolderWriteRefused(folder.path()));
    // A search without a match yields no valid handle, so a false FindHandle means that no name
    // ending in ".tmp" was left.
    WIN32_FIND_DATAA found;
    winui::FindHandle search(FindFirstFileA(folder.path("*.tmp").c_str(), &found));
    EXPECT_FALSE(search) << "the trial file is gone";
    EXPECT_FALSE(FolderWriteRefused(folder.path("missing\\"))) << "no folder is no refusal of rights";
}

// Whatever step fails, the file is as it was and no scratch file is left.
TEST(ReplaceFileDurably, ReplacesTheWholeFileOrLeavesItAsItWas) {
    TempFolder folder("replace_durably");
    const std::string file = folder.path("InstalledRelease.txt");
    const std::string scratch = folder.path("scratch");
    winui::writeFileBytes(file, "3\r\n");
    winui::replaceFileDurably(file, "4\r\n", scratch);
    EXPECT_EQ(winui::readFileBytes(file), "4\r\n");
    EXPECT_FALSE(exists(scratch));

    // The scratch file's folder does not exist, so this call fails at its first step, before the
    // target can be touched.
    EXPECT_THROW(winui::replaceFileDurably(file, "5\r\n", folder.path("missing\\scratch")), winui::Error);
    EXPECT_EQ(winui::readFileBytes(file), "4\r\n") << "scratch not made";
    {
        // Open without delete sharing, as another program may hold it: the rename fails.
        winui::KernelHandle held(
            CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        // Here the scratch file can be made and only the last step fails, so the helper has to
        // remove it again before the error leaves it.
        EXPECT_THROW(winui::replaceFileDurably(file, "5\r\n", scratch), winui::Error);
    }
    EXPECT_EQ(winui::readFileBytes(file), "4\r\n") << "not replaced";
    EXPECT_FALSE(exists(scratch));
}

TEST(DeleteFolder, RemovesTheWholeTreeReadOnlyFilesIncluded) {
    TempFolder parent("delete_folder");
    const std::string tree = parent.path(winui::ansiFromWide(L"下载 Update"));
    // CreateDirectoryA makes one level at a time, so each parent has to come before its child.
    ASSERT_TRUE(CreateDirectoryA(tree.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((tree + "\\skins").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((tree + "\\skins\\empty").c_str(), nullptr));
    winui::writeFileBytes(tree + "\\main.exe", "MZ");
    winui::writeFileBytes(tree + "\\main.exe.log", "");
    winui::writeFileBytes(tree + "\\skins\\skin.bmp", "BM");
    // The system's delete call refuses a read-only file, so the tree can go only if the helper
    // deals with the attribute first.
    ASSERT_TRUE(SetFileAttributesA((tree + "\\skins\\skin.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
    winui::writeFileBytes(parent.path("beside.txt"), "stays");

    EXPECT_TRUE(DeleteFolder(tree));
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(exists(parent.path("beside.txt")));
}

// Links inside the tree, to a folder and to a file of another account outside it, and a
// second name of such a file: what they lead to is never touched. A link goes as a link;
// where the system can only reach it through its target (Wine) it stays, and so do the
// folders above it.
TEST(DeleteFolder, LinksInsideTheTreeAreNeverFollowed) {
    // Everything that must survive lives in a second folder, so any change there can only have
    // come through one of the links.
    TempFolder parent("delete_folder");
    TempFolder outside("delete_folder_outside");
    ASSERT_TRUE(CreateDirectoryA(outside.path("album").c_str(), nullptr));
    winui::writeFileBytes(outside.path("album\\photo.jpg"), "someone's photo");
    winui::writeFileBytes(outside.path("their-notes.txt"), "someone's notes");
    winui::writeFileBytes(outside.path("shared.txt"), "someone's shared file");
    const std::string tree = parent.path("Update");
    ASSERT_TRUE(CreateDirectoryA(tree.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((tree + "\\sub").c_str(), nullptr));
    winui::writeFileBytes(tree + "\\main.exe", "MZ");
    {
        const testing_support::FolderLink folderLink(tree + "\\sub\\album", outside.path("album"));
        const testing_support::FileLink fileLink(tree + "\\notes.txt", outside.path("their-notes.txt"));
        ASSERT_TRUE(folderLink.made());
        ASSERT_TRUE(fileLink.made());
        ASSERT_TRUE(testing_support::MakeHardLink(tree + "\\shared.txt", outside.path("shared.txt")));

        // The result is kept rather than checked at once, because the right answer depends on the
        // platform found out below.
        const bool deleted = DeleteFolder(tree);
        EXPECT_EQ(winui::readFileBytes(outside.path("album\\photo.jpg")), "someone's photo");
        EXPECT_EQ(winui::readFileBytes(outside.path("their-notes.txt")), "someone's notes");
        EXPECT_EQ(winui::readFileBytes(outside.path("shared.txt")), "someone's shared file");
        EXPECT_FALSE(exists(tree + "\\main.exe"));
        EXPECT_FALSE(exists(tree + "\\shared.txt")) << "a second name goes as a name";
        // Wine's ntdll.dll exports this function and that of Windows does not, so its presence
        // tells the two apart.
        const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
        if (wine) {
            EXPECT_FALSE(deleted);
            EXPECT_TRUE(folderLink.made());
            EXPECT_TRUE(fileLink.made());
        } else {
            EXPECT_TRUE(deleted);
            EXPECT_FALSE(exists(tree));
        }
    }
    // Under Wine the links kept their parent folders in place, so this second call, made after the
    // link objects have gone, takes another go at the rest. On Windows the tree is already gone,
    // and the result is not checked.
    DeleteFolder(tree);
}

// The neighbour "zip.txt" shares the stem "zip", so a deletion that went by anything less than the
// whole name would show.
TEST(DeleteFolder, PathOfAFileDeletesThatFile) {
    TempFolder folder("delete_folder");
    winui::writeFileBytes(folder.path("zip.exe"), "MZ");
    winui::writeFileBytes(folder.path("zip.txt"), "stays");
    EXPECT_TRUE(DeleteFolder(folder.path("zip.exe")));
    EXPECT_FALSE(exists(folder.path("zip.exe")));
    EXPECT_TRUE(exists(folder.path("zip.txt")));
}

// A file of `size` bytes made by moving its end, which most file systems do without
// writing the bytes.
bool makeFileOfSize(const std::string& path, std::int64_t size) {
    // Opened without sharing, but the handle closes on return, so the caller can measure and
    // delete the file straight away.
    winui::KernelHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = size;
    // The order matters: SetEndOfFile puts the end wherever the file pointer stands, so the
    // pointer has to be moved first. A failed open stops the chain before either call.
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// Zero is a true answer, for an empty file as for a folder, so only -1 may be read as "not there".
// An empty name counts as not there too.
TEST(GetFileSizeByName, GivesTheSizeOfFilesAndFolderEntriesAndMinusOneForNothing) {
    TempFolder folder("file_size");
    winui::writeFileBytes(folder.path("empty.txt"), "");
    winui::writeFileBytes(folder.path(winui::ansiFromWide(L"列表 list.txt")), "12345");
    ASSERT_TRUE(CreateDirectoryA(folder.path("Update").c_str(), nullptr));

    EXPECT_EQ(GetFileSizeByName(folder.path("missing.exe")), -1);
    EXPECT_EQ(GetFileSizeByName(folder.path("missing\\main.exe")), -1);
    EXPECT_EQ(GetFileSizeByName(""), -1);
    EXPECT_EQ(GetFileSizeByName(folder.path("empty.txt")), 0);
    EXPECT_EQ(GetFileSizeByName(folder.path(winui::ansiFromWide(L"列表 list.txt"))), 5);
    EXPECT_EQ(GetFileSizeByName(folder.path("Update")), 0);
}

TEST(GetFileSizeByName, TakesARelativeNameAgainstTheCurrentFolder) {
    TempFolder folder("file_size");
    winui::writeFileBytes(folder.path("main.exe"), "MZ...");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The current folder belongs to the whole process. It is put back before the size is checked,
    // and before the TempFolder goes, since Windows does not remove a folder that is some
    // process's current one.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.path().c_str()));
    const std::int64_t size = GetFileSizeByName("main.exe");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(size, 5);
}

TEST(GetFileSizeByName, LargeFilesGiveTheirTrueSize) {
    TempFolder folder("file_size");
    // The sizes sit where 32-bit arithmetic breaks. 2^31 - 1 is the largest signed value and 2^31
    // would turn negative. 2^32 + 5 would shrink to 5 if the high half were lost, and 5 * 2^32 + 3
    // would come out as 3 * 2^32 + 5 if the halves were swapped.
    const std::int64_t sizes[] = {
        (std::int64_t{1} << 31) - 1,
        std::int64_t{1} << 31,
        (std::int64_t{1} << 32) + 5,
        (std::int64_t{5} << 32) + 3,
    };
    for (std::int64_t size : sizes) {
        const std::string path = folder.path("big.bin");
        ASSERT_TRUE(makeFileOfSize(path, size)) << size;
        EXPECT_EQ(GetFileSizeByName(path), size);
        // Removed in each round, so that no two of these files claim disk space at once.
        DeleteFileA(path.c_str());
    }
}

}  // namespace
