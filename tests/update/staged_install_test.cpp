/*
 * Checks, on real files in a temporary folder, how StagedInstall puts a downloaded file in place
 * of an installed one. The fixture gives each test a download with "new bytes" and an installed
 * file with "old bytes". Constructing the stage makes a copy beside the installed file, and
 * install() puts that copy in place. The content of the installed file and the upd*.tmp files
 * still in the folder tell how it went. Where HeldFile keeps the installed file in use, the tests
 * wait in real time.
 */
#include "held_file.h"
#include "temp_folder.h"

#include "update/staged_install.h"
#include "winui/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// The temporary copies an install left in the folder.
std::vector<std::string> copiesIn(const std::string& folder) {
    // The pattern is joined straight to the folder, so the folder must come with its trailing
    // backslash.
    return testing_support::filesMatching(folder + "upd*.tmp");
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

class StagedInstallTest : public ::testing::Test {
protected:
    StagedInstallTest() {
        CreateDirectoryA(folder.path("Update").c_str(), nullptr);
        winui::writeFileBytes(download, "new bytes");
        winui::writeFileBytes(installed, "old bytes");
    }
    // Stays above the two paths: members are initialised in the order they are declared, and both
    // paths are built from it.
    TempFolder folder{"staged_install"};
    const std::string download = folder.path("Update\\main.exe");
    const std::string installed = folder.path("main.exe");
};

TEST_F(StagedInstallTest, TheCopyBesideTheInstalledFileIsWhatGoesInPlace) {
    StagedInstall staged(download, installed);
    ASSERT_TRUE(staged.staged());
    EXPECT_EQ(staged.copy().substr(0, folder.path().size()), folder.path()) << "beside the installed file";
    EXPECT_EQ(winui::readFileBytes(staged.copy()), "new bytes");
    // Whatever becomes of the download after the copy was made and checked, the checked
    // copy is what is installed.
    winui::writeFileBytes(download, "BAD BYTES");
    ASSERT_TRUE(staged.install());
    // Both contents are nine bytes long, so only the bytes themselves show which one went in.
    EXPECT_EQ(winui::readFileBytes(installed), "new bytes");
    EXPECT_TRUE(copiesIn(folder.path()).empty());
}

TEST_F(StagedInstallTest, ACopyThatIsNotInstalledGoesWithTheStage) {
    {
        StagedInstall staged(download, installed);
        ASSERT_TRUE(staged.staged());
        // Without a copy seen here, the empty folder after the block would prove nothing.
        ASSERT_EQ(copiesIn(folder.path()).size(), 1u);
    }
    EXPECT_TRUE(copiesIn(folder.path()).empty());
    EXPECT_EQ(winui::readFileBytes(installed), "old bytes");
}

TEST_F(StagedInstallTest, FileInUseIsReplacedOnceItsHoldEndsWithinTheRetry) {
    // As Windows holds the image of a program that was just terminated.
    HeldFile held(installed);
    held.releaseAfter(1000ms);
    StagedInstall staged(download, installed);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(staged.install());
    // The hold began before the stage was made and the clock after it, so up to 100 ms of the 1000
    // may go uncounted.
    EXPECT_GE(since(started), 900ms) << "the hold was met";
    EXPECT_EQ(winui::readFileBytes(installed), "new bytes");
    EXPECT_TRUE(copiesIn(folder.path()).empty());
}

TEST_F(StagedInstallTest, FileHeldLongerThanTheRetryStaysAsItWasAndTheCopyGoes) {
    HeldFile held(installed);
    held.releaseAfter(std::chrono::milliseconds(StagedInstall::inUseRetryMs + 2000));
    {
        StagedInstall staged(download, installed);
        ASSERT_TRUE(staged.staged());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(staged.install());
        EXPECT_GE(since(started), std::chrono::milliseconds(StagedInstall::inUseRetryMs - 100));
        // The hold lasts 2000 ms beyond the retry, so a return within 1500 ms beyond it means
        // install() gave up and did not wait for the release.
        EXPECT_LT(since(started), std::chrono::milliseconds(StagedInstall::inUseRetryMs + 1500)) << "gave up in time";
    }
    EXPECT_TRUE(copiesIn(folder.path()).empty());
    held.release();
    EXPECT_EQ(winui::readFileBytes(installed), "old bytes");
}

TEST_F(StagedInstallTest, NothingIsStagedForAReadOnlyFileOrAMissingFolder) {
    ASSERT_TRUE(SetFileAttributesA(installed.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string missing = folder.path("Missing\\main.exe");
    for (const std::string& place : {installed, missing}) {
        const auto started = std::chrono::steady_clock::now();
        StagedInstall staged(download, place);
        EXPECT_FALSE(staged.staged()) << place;
        EXPECT_FALSE(staged.install()) << place;
        // The clock started before the constructor, so the limit covers staging and installing
        // together.
        EXPECT_LT(since(started), 1000ms) << place << ": no retry for a file that is not in use";
    }
    // Windows refuses to delete a read-only file, so the attribute is taken off before the folder
    // is cleaned up.
    SetFileAttributesA(installed.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(winui::readFileBytes(installed), "old bytes");
    EXPECT_TRUE(copiesIn(folder.path()).empty());
    EXPECT_FALSE(winui::fileExists(missing));
}

}  // namespace
