/*
 * Writes the hand-over scripts into throwaway folders and compares them byte for byte, then lets
 * the command interpreter run the one that replaces the updater. A script runs in a process of its
 * own, so the tests poll until it has deleted itself and only then look at the folder. The fixture
 * keeps the updater's folder apart from the working folder, so a script that used bare relative
 * names would be caught.
 */
#include "temp_folder.h"

#include "core/hand_over_scripts.h"
#include "update/hand_over_script.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <set>
#include <string>

namespace {

using testing_support::TempFolder;

// Nothing stands for a missing file, which keeps it distinct from an empty one and unequal to any
// expected text.
std::optional<std::string> contentOf(const std::string& path) {
    if (!winui::fileExists(path)) return std::nullopt;
    return winui::readFileBytes(path);
}

// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& folder) {
    // The folder has to end in a separator, since "*" is appended as it is. A folder that cannot
    // be searched gives the same empty set as an empty one.
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The script deletes itself last; it has at most 20 s to get there.
bool scriptEnds(const std::string& path) {
    // Looks before it sleeps, 400 times 50 ms apart. The script has to be on disk before the call,
    // or its absence passes for its end.
    for (int i = 0; i < 400; ++i, Sleep(50))
        if (!winui::fileExists(path)) return true;
    return false;
}

TEST(HandOverScript, IsWrittenByteForByteBehindADoubledSeparator) {
    TempFolder folder(winui::ansiFromWide(L"升级 脚本"));
    for (const core::HandOverScript& script :
         {core::delTempFileScript(), core::upUpdateScript(), core::runMeScript(folder.path())}) {
        const std::string path = writeHandOverScript(folder.path(), script);
        // The folder's path already ends in a separator and one more is put before the name, as in
        // "app\\Up_Update.bat"; Windows reads the pair as one.
        EXPECT_EQ(path, folder.path() + "\\" + std::string(script.name));
        EXPECT_EQ(contentOf(folder.path(std::string(script.name))), script.text);
    }
    // The older text is the longer one, so a write that did not cut the file would leave a tail
    // behind.
    winui::writeFileBytes(folder.path("Up_Update.bat"), "an older and longer script\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    writeHandOverScript(folder.path(), core::upUpdateScript());
    EXPECT_EQ(contentOf(folder.path("Up_Update.bat")), core::upUpdateScript().text) << "replaced whole";
}

TEST(HandOverScript, FolderThatCannotHoldTheScriptRaisesTheFileError) {
    TempFolder folder("hand_over");
    const std::string missing = folder.path("gone\\");
    try {
        startHandOverScript(missing, core::delTempFileScript());
        ADD_FAILURE() << "no error";
    } catch (const winui::Error& error) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message and not the path after it.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"", 0), 0u) << error.what();
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

// The self-replacement script run by the command interpreter, in a folder with Chinese
// characters and a blank in its name, while the updater's working folder is another one
// holding files of the same names.
class UpUpdateRun : public ::testing::Test {
protected:
    UpUpdateRun() {
        // Saved before the change, because TearDown needs it to go back.
        GetCurrentDirectoryA(MAX_PATH, previous_);
        SetCurrentDirectoryA(elsewhere.path().c_str());
        winui::writeFileBytes(elsewhere.path("update.exe"), "unrelated updater");
        winui::writeFileBytes(elsewhere.path("update.rar"), "unrelated package");
    }
    void TearDown() override {
        // Comes first because the folder objects are destroyed after TearDown, and Windows does
        // not remove a current folder.
        SetCurrentDirectoryA(previous_);
        EXPECT_EQ(contentOf(elsewhere.path("update.exe")), "unrelated updater");
        EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"update.exe", "update.rar"}));
    }

    // False means the script was still there after the wait. The tests assert on it, so they never
    // judge a folder the script may still be changing.
    bool runScript() {
        startHandOverScript(app.path(), core::upUpdateScript());
        return scriptEnds(app.path("Up_Update.bat"));
    }

    TempFolder app{winui::ansiFromWide(L"升级 程序")};
    TempFolder elsewhere{"working_folder"};

private:
    char previous_[MAX_PATH];
};

TEST_F(UpUpdateRun, PutsTheNewUpdaterInPlaceAndDeletesItself) {
    winui::writeFileBytes(app.path("update.exe"), "old updater");
    winui::writeFileBytes(app.path("update.rar"), "new updater, a little longer");
    ASSERT_TRUE(runScript());
    EXPECT_EQ(contentOf(app.path("update.exe")), "new updater, a little longer");
    // The package stays beside the replaced updater; the script and any working copy are gone.
    EXPECT_EQ(namesIn(app.path()), (std::set<std::string>{"update.exe", "update.rar"}));
}

// With no "update.rar" the script has nothing to put in place, yet it must still reach its last
// line and delete itself.
TEST_F(UpUpdateRun, WithoutTheNewUpdaterLeavesTheOldOneInPlace) {
    winui::writeFileBytes(app.path("update.exe"), "old updater");
    ASSERT_TRUE(runScript());
    EXPECT_EQ(contentOf(app.path("update.exe")), "old updater");
    EXPECT_EQ(namesIn(app.path()), (std::set<std::string>{"update.exe"}));
}

}  // namespace
