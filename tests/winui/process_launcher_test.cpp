/*
 * A small probe program is started through winui::startProcess, and the report it leaves in its
 * own folder shows which folder, command line and show state it received. The fixture makes fresh
 * folders and copies the probe for each test; a test then starts something, waits for its exit and
 * only then reads the result. Other tests cover batch scripts, a program that does not exist, and
 * the lifetime of the process handle.
 */
#include "probe_report.h"
#include "temp_folder.h"
#include "winui/files.h"
#include "winui/process_launcher.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace {

using testing_support::TempFolder;

// The probe, copied into a folder with Chinese characters and a blank in its name.
class Launcher : public ::testing::Test {
protected:
    // The copy runs in the constructor body, when the folders and the probe path below are already
    // set up.
    Launcher() { CopyFileA(testing_support::windowsPathOfBuildFile(START_PROBE_EXE).c_str(), probe.c_str(), FALSE); }

    // What the probe wrote: its working folder, its command line, its show state.
    std::optional<std::string> report() const { return probeReport(programFolder.path()); }

    // Must stay above probe, whose initialiser uses this folder's path; members are initialised in
    // the order they are declared.
    TempFolder programFolder{winui::ansiFromWide(L"启动 程序")};
    TempFolder workingFolder{"launcher_work"};
    const std::string probe = programFolder.path() + "probe.exe";
};

TEST_F(Launcher, StartsTheCommandLineInTheGivenFolderWithTheShowState) {
    char own[MAX_PATH];
    // GetCurrentDirectoryA returns the length it wrote, which becomes the length of the string.
    const std::string ownFolder(own, GetCurrentDirectoryA(MAX_PATH, own));
    struct Case {
        std::string folder;
        WORD showState;
        std::string reportedFolder;
    };
    // The probe reports its folder without the final backslash, so the expected text drops it. The
    // second case gives no folder and expects the test's own one.
    for (const Case& c : {Case{workingFolder.path(), SW_HIDE, workingFolder.path().substr(0, workingFolder.path().size() - 1)},
                          Case{"", SW_SHOWNORMAL, ownFolder}}) {
        // Removes the previous case's report, so it cannot pass for this one's.
        DeleteFileA((programFolder.path() + "started.txt").c_str());
        // The quotes around the program are needed because its folder's name has a blank. The
        // probe must report the line unchanged, quotes included.
        const std::string commandLine = "\"" + probe + "\" -y \"two words\"";
        const winui::StartedProcess started =
            winui::startProcess({.commandLine = commandLine, .folder = c.folder, .showState = c.showState});
        ASSERT_TRUE(started) << GetLastError();
        EXPECT_NE(started.id(), 0u);
        ASSERT_TRUE(started.waitForExit(20000));
        // A missing report is an empty optional, which equals no string, so it fails here too. The
        // last line is the show state as a number: 0 for SW_HIDE, 1 for SW_SHOWNORMAL.
        EXPECT_EQ(report(), c.reportedFolder + "\r\n" + commandLine + "\r\n" + std::to_string(c.showState));
    }
}

TEST_F(Launcher, ApplicationIsStartedWhateverTheCommandLineNames) {
    // The first word names no existing program, so the probe can start only if the application
    // field decides.
    const std::string commandLine = "\"not the probe.exe\" -y";
    const winui::StartedProcess started =
        winui::startProcess({.commandLine = commandLine, .application = probe, .folder = workingFolder.path()});
    ASSERT_TRUE(started) << GetLastError();
    ASSERT_TRUE(started.waitForExit(20000));
    ASSERT_TRUE(report());
    // The line breaks on both sides make this match the whole command line and not a part of it.
    EXPECT_NE(report()->find("\r\n" + commandLine + "\r\n"), std::string::npos) << *report();
}

// The interpreter runs a script whose path holds what "cmd /c" would otherwise take for
// its own syntax: blanks, parentheses, "&", "^", and Chinese characters.
TEST_F(Launcher, ScriptRunsWhateverItsPathHolds) {
    TempFolder scripts(winui::ansiFromWide(L"新建文件夹 (2) & ^x86"));
    const std::string script = scripts.path("ran & (it)^.bat");
    // The script first moves to its own folder, so ran.txt lands beside it wherever the
    // interpreter was started. No blank stands before the ">", as echo would write it into the
    // file.
    winui::writeFileBytes(script, "@echo off\r\ncd /d \"%~dp0\"\r\necho ran> ran.txt\r\n");
    const winui::StartedProcess started = winui::startScript(script, SW_HIDE);
    ASSERT_TRUE(started) << GetLastError();
    ASSERT_TRUE(started.waitForExit(20000));
    ASSERT_TRUE(winui::fileExists(scripts.path("ran.txt")));
    EXPECT_EQ(winui::readFileBytes(scripts.path("ran.txt")), "ran\r\n");
}

TEST_F(Launcher, ProgramThatIsNotThereStartsNothingAndSaysWhy) {
    const winui::StartedProcess started = winui::startProcess({.commandLine = "\"" + programFolder.path() + "gone.exe\""});
    EXPECT_FALSE(started);
    // The reason travels in the thread's last error, so startProcess must leave it intact, and
    // nothing that could change it should be called in between. The folder exists and only the
    // file is missing, hence this code.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Waiting on an object that holds no process has to report false.
    EXPECT_FALSE(started.waitForExit(0));
}

TEST_F(Launcher, StartedProcessClosesItsHandleWhenItGoes) {
    HANDLE process = nullptr;
    {
        const winui::StartedProcess started = winui::startProcess({.commandLine = "\"" + probe + "\""});
        ASSERT_TRUE(started);
        // The bare value is kept past the block to ask about the handle after its owner is gone.
        process = started.handle();
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(process, &flags)) << "open while it is held";
        // Lets the probe end first, so it is no longer running when the fixture's folders go.
        ASSERT_TRUE(started.waitForExit(20000));
    }
    DWORD flags = 0;
    // Asked straight after the block, since Windows may give the same value to a handle opened
    // later.
    EXPECT_FALSE(GetHandleInformation(process, &flags)) << "closed once the object went";
}

}  // namespace
