#include "folder_link.h"
#include "held_file.h"
#include "temp_folder.h"
#include "updater_fixture.h"

#include "core/hand_over_scripts.h"
#include "update/hand_over_files.h"
#include "update/system_services.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;
using testing_support::UpdaterFixture;

std::optional<std::string> contentOf(const std::string& path) {
    if (!winui::fileExists(path)) return std::nullopt;
    return winui::readFileBytes(path);
}

// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& folder) {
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

// Looks at the folder entry only, so that the look never holds the file open against the
// script's move.
bool existsAfterAWhile(const std::string& path, bool present, std::chrono::milliseconds timeout) {
    for (auto waited = 0ms; waited < timeout; waited += 50ms, Sleep(50))
        if ((GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    return false;
}

// The script deletes itself last.
bool scriptEnds(const std::string& path) { return existsAfterAWhile(path, false, 40s); }
// The copy "update.new" stands beside "update.exe" from before the script starts until its
// move succeeds: seeing it while "update.exe" is held shows a move that met the lock.
bool copyWaitsToMove(const std::string& folder) { return existsAfterAWhile(folder + "update.new", true, 20s); }

TEST(HandOverScript, IsWrittenByteForByteBehindADoubledSeparator) {
    TempFolder folder(winui::ansiFromWide(L"升级 脚本"));
    for (const core::HandOverScript& script :
         {core::delTempFileScript(), core::upUpdateScript(), core::runMeScript()}) {
        const std::string path = writeHandOverScript(folder.path(), script);
        EXPECT_EQ(path, folder.path() + "\\" + std::string(script.name));
        EXPECT_EQ(contentOf(folder.path(std::string(script.name))), script.text);
    }
    winui::writeFileBytes(folder.path("Up_Update.bat"), "an older and longer script\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    writeHandOverScript(folder.path(), core::upUpdateScript());
    EXPECT_EQ(contentOf(folder.path("Up_Update.bat")), core::upUpdateScript().text) << "replaced whole";
}

TEST(HandOverScript, NextUpdaterIsWrittenWholeAsUpdateNew) {
    TempFolder folder(winui::ansiFromWide(L"升级 脚本"));
    winui::writeFileBytes(folder.path("update.new"), "an older and longer copy of an updater");
    writeNextUpdater(folder.path(), "next");
    EXPECT_EQ(contentOf(folder.path("update.new")), "next");
    DeleteFileA(folder.path("update.new").c_str());
    CreateDirectoryA(folder.path("update.new").c_str(), nullptr);  // a folder in the way
    EXPECT_THROW(writeNextUpdater(folder.path(), "next"), winui::FileError);
}

// A link, or a second name, planted at the name of a file the updater writes beside the
// release, to another account's file outside the folder: that file stays as it was, and is
// neither written nor, by the script's last line, deleted. The updater's file is made
// afresh in the place; where the system can only reach a link through its target (Wine),
// the link stays and the write fails.
TEST(HandOverScript, FilesWrittenBesideTheReleaseNeverGoThroughALinkOrASecondName) {
    TempFolder folder("hand_over");
    TempFolder outside("hand_over_outside");
    const std::string theirs = outside.path("theirs.txt");
    const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    struct Written {
        const char* name;
        std::function<void()> write;
        std::string bytes;
    };
    for (const Written& w : {Written{"Up_Update.bat", [&] { writeHandOverScript(folder.path(), core::upUpdateScript()); },
                                     core::upUpdateScript().text},
                             Written{"update.new", [&] { writeNextUpdater(folder.path(), "next"); }, "next"}}) {
        for (const bool link : {true, false}) {
            SCOPED_TRACE(std::string(w.name) + (link ? ", a link" : ", a second name"));
            const std::string place = folder.path(w.name);
            winui::writeFileBytes(theirs, "another account's file");
            std::optional<testing_support::FileLink> planted;
            if (link) {
                planted.emplace(place, theirs);
                ASSERT_TRUE(planted->made());
            } else {
                ASSERT_TRUE(testing_support::MakeHardLink(place, theirs));
            }
            bool written = true;
            try {
                w.write();
            } catch (const winui::FileError&) {
                written = false;
            }
            EXPECT_EQ(contentOf(theirs), "another account's file");
            EXPECT_EQ(written, !(link && wine));
            if (written) {
                EXPECT_EQ(contentOf(place), w.bytes);
            }
            planted.reset();
            DeleteFileA(place.c_str());
        }
    }
}

TEST(HandOverScript, FolderThatCannotHoldTheScriptRaisesTheFileError) {
    TempFolder folder("hand_over");
    const std::string missing = folder.path("gone\\");
    try {
        writeHandOverScript(missing, core::delTempFileScript());
        ADD_FAILURE() << "no error";
    } catch (const winui::Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"", 0), 0u) << error.what();
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

// The close sequence as the program runs it: the form writes "Up_Update.bat" and starts
// it through the system's launcher, and Wine's command interpreter runs it while the old
// "update.exe" is still held, as Windows holds the image of an updater that is ending.
TEST(HandOverScript, CloseSequenceStartsTheScriptThatReplacesTheUpdaterOnceItsImageIsLetGo) {
    UpdaterFixture updater;
    updater.services.startForReal = true;
    updater.writeStandardConfig();
    updater.writeFile("update.exe", "old updater");
    updater.writeFile("update.rar", "new updater");
    HeldFile image(updater.path("update.exe"));
    TForm1& form = updater.start();
    form.N4Click();
    ASSERT_TRUE(form.closed());
    ASSERT_TRUE(copyWaitsToMove(updater.folder()));
    image.releaseAfter(2s);
    ASSERT_TRUE(scriptEnds(updater.path("Up_Update.bat")));
    EXPECT_EQ(updater.readFile("update.exe"), "new updater");
    EXPECT_FALSE(updater.readFile("update.new"));
    EXPECT_EQ(updater.readFile("update.rar"), "new updater");
}

// "Up_Update.bat" written and started as the updater does it (its copy "update.new" written
// first, the script started hidden through the system services), in a folder whose name
// holds Chinese characters, blanks, parentheses, "&", "^", and "%PATH%" and "!x!" that the
// command interpreter would expand on its command line, while the test's working folder is
// another one holding files of the same names.
class UpUpdateRun : public ::testing::Test {
protected:
    UpUpdateRun() {
        GetCurrentDirectoryA(MAX_PATH, previous_);
        SetCurrentDirectoryA(elsewhere.path().c_str());
        winui::writeFileBytes(elsewhere.path("update.exe"), "unrelated updater");
        winui::writeFileBytes(elsewhere.path("update.rar"), "unrelated package");
    }
    void TearDown() override {
        SetCurrentDirectoryA(previous_);
        EXPECT_EQ(contentOf(elsewhere.path("update.exe")), "unrelated updater");
        EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"update.exe", "update.rar"}));
    }

    void startScript(int moveTries) {
        SystemServices().startScript(writeHandOverScript(app.path(), core::upUpdateScript(moveTries)));
    }
    bool scriptEnded() { return scriptEnds(app.path("Up_Update.bat")); }

    TempFolder app{winui::ansiFromWide(L"升级 程序 (x86) & ^2 %PATH% !x!")};
    TempFolder elsewhere{"working_folder"};

private:
    char previous_[MAX_PATH];
};

TEST_F(UpUpdateRun, MovesTheNewUpdaterInOnceTheOldOneIsLetGoAndGivesUpAfterItsTries) {
    enum class Hold { none, twoSecondsPastTheFirstMove, pastTheLastTry };
    struct Case {
        const char* what;
        int moveTries;
        Hold hold;
        const char* updaterAfter;
    };
    for (const Case& c : {Case{"not held: the first move", core::UpUpdateMoveTries, Hold::none, "new updater"},
                          Case{"held 2 s: a later try", core::UpUpdateMoveTries, Hold::twoSecondsPastTheFirstMove,
                               "new updater"},
                          Case{"held past 3 tries: the old one stays", 3, Hold::pastTheLastTry, "old updater"}}) {
        SCOPED_TRACE(c.what);
        winui::writeFileBytes(app.path("update.exe"), "old updater");
        winui::writeFileBytes(app.path("update.rar"), "new updater");
        writeNextUpdater(app.path(), "new updater");
        std::optional<HeldFile> image;
        if (c.hold != Hold::none) image.emplace(app.path("update.exe"));
        startScript(c.moveTries);
        if (image) {
            ASSERT_TRUE(copyWaitsToMove(app.path()));
        }
        if (c.hold == Hold::twoSecondsPastTheFirstMove) image->releaseAfter(2s);
        ASSERT_TRUE(scriptEnded());
        image.reset();
        EXPECT_EQ(contentOf(app.path("update.exe")), c.updaterAfter);
        EXPECT_EQ(namesIn(app.path()), (std::set<std::string>{"update.exe", "update.rar"}))
            << "no copy left behind, the script gone";
    }
}

TEST_F(UpUpdateRun, WithoutTheNewUpdaterLeavesTheOldOneInPlace) {
    winui::writeFileBytes(app.path("update.exe"), "old updater");
    startScript(core::UpUpdateMoveTries);
    ASSERT_TRUE(scriptEnded());
    EXPECT_EQ(contentOf(app.path("update.exe")), "old updater");
    EXPECT_EQ(namesIn(app.path()), (std::set<std::string>{"update.exe"}));
}

}  // namespace
