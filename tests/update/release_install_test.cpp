#include "folder_link.h"
#include "held_file.h"
#include "temp_folder.h"
#include "updater_fixture.h"

#include "core/update_entry.h"
#include "update/installed_files.h"
#include "update/release_install.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FileLink;
using testing_support::FolderLink;
using testing_support::TempFolder;

using Lines = std::vector<std::wstring>;
using Snapshot = std::map<std::string, std::string>;  // relative path -> bytes

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Every file under the folder with its bytes, the download folder's apart.
void collect(const std::string& root, const std::string& relative, Snapshot& into) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            collect(root, relative + name + "\\", into);
        } else {
            into[relative + name] = winui::readFileBytes(root + relative + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

Snapshot snapshot(const std::string& root, const std::string& relative = "") {
    Snapshot files;
    collect(root, relative, files);
    return files;
}

// A link beside the program folder's files to the temporary folder `outside`, by the
// relative path a link takes: both lie in the same temporary folder.
std::string besideTarget(const TempFolder& outside) {
    const std::string folder = outside.path().substr(0, outside.path().size() - 1);
    return "..\\" + folder.substr(folder.rfind('\\') + 1);
}

Snapshot withoutDownloads(Snapshot files) {
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("Update\\"); });
    return files;
}

// A program folder with a release of three files downloaded and checked: a changed
// program, a new picture in a folder, a changed library.
class ReleaseInstallTest : public ::testing::Test {
protected:
    struct File {
        std::string folder;
        std::string name;
        std::optional<std::string> installed;
        std::string fresh;
    };
    std::vector<File> files{{"", "main.exe", "old main", "new main"},
                            {"skins\\", "new.bmp", std::nullopt, "new picture"},
                            {"", "a.dll", "old library", "new library"}};

    ReleaseInstallTest() { freshFolder(); }

    // A program folder of its own, for each case of a table.
    void freshFolder() {
        dir = std::make_unique<TempFolder>("release_install");
        for (const char* sub : {"Update", "skins", "tools"}) CreateDirectoryA(at(sub).c_str(), nullptr);
        winui::writeFileBytes(at("readme.txt"), "not in the release");
    }
    std::string at(const std::string& relative) const { return dir->path(relative); }
    std::string root() const { return dir->path(); }

    // The installed files, and the release arrived in the download folder.
    ReleaseInstall arrived() {
        ReleaseInstall release(root());
        for (const File& file : files) {
            if (file.installed) winui::writeFileBytes(at(file.folder + file.name), *file.installed);
            const std::string download = at("Update\\" + file.name);
            winui::writeFileBytes(download, file.fresh);
            const std::optional<std::string> staged = release.stage(download);
            EXPECT_TRUE(staged) << file.name;
            if (staged) {
                EXPECT_EQ(winui::readFileBytes(*staged), file.fresh);
            }
            release.add(core::UpdateEntry{file.name, 0, file.folder, std::nullopt});
        }
        return release;
    }

    Snapshot oldRelease() const {
        Snapshot files_{{"readme.txt", "not in the release"}};
        for (const File& file : files)
            if (file.installed) files_[file.folder + file.name] = *file.installed;
        return files_;
    }
    Snapshot newRelease() const {
        Snapshot files_{{"readme.txt", "not in the release"}};
        for (const File& file : files) files_[file.folder + file.name] = file.fresh;
        return files_;
    }

    std::unique_ptr<TempFolder> dir;
};

TEST_F(ReleaseInstallTest, WholeReleaseGoesInAndLeavesNothingBehind) {
    ReleaseInstall release = arrived();
    EXPECT_EQ(withoutDownloads(snapshot(root())), oldRelease()) << "nothing installed before the stage";
    EXPECT_EQ(release.replacedPlaces(), (std::vector<std::string>{at("main.exe"), at("a.dll")}));
    ASSERT_EQ(release.writeJournal(), std::nullopt);
    ASSERT_EQ(release.moveInPlace(), std::nullopt);
    ASSERT_TRUE(release.markDone());
    release.removeBackups();
    EXPECT_EQ(snapshot(root()), newRelease()) << "no backup, no journal, no waiting file left";
}

TEST_F(ReleaseInstallTest, MoveThatFailsInTheMiddlePutsEveryFileBack) {
    struct Case {
        const char* what;
        File last;
        std::function<void(std::optional<HeldFile>&)> spoil;
    } cases[] = {
        // As Windows holds the image of a program still ending, past the retry.
        {"in use", {"", "a.dll", "old library", "new library"},
         [&](std::optional<HeldFile>& held) {
             held.emplace(at("a.dll"));
             held->releaseAfter(std::chrono::milliseconds(ReleaseInstall::inUseRetryMs + 2000));
         }},
        {"folder in the way", {"tools\\", "t.exe", std::nullopt, "new tool"},
         [&](std::optional<HeldFile>&) { CreateDirectoryA(at("tools\\t.exe").c_str(), nullptr); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        files.back() = c.last;
        ReleaseInstall release = arrived();
        const Snapshot before = withoutDownloads(snapshot(root()));
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        std::optional<HeldFile> held;
        c.spoil(held);
        const std::optional<Lines> failure = release.moveInPlace();
        if (held) held->release();
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, (Lines{L"-->" + winui::wideFromAnsi(c.last.name) + L"无法替换,安装失败.",
                                   L"已恢复原有文件."}));
        RemoveDirectoryA(at("tools\\t.exe").c_str());
        EXPECT_EQ(withoutDownloads(snapshot(root())), before) << "the two files moved before are back";
        EXPECT_EQ(snapshot(root(), "Update\\"), Snapshot{}) << "no journal, no waiting file";
    }
}

TEST_F(ReleaseInstallTest, FileInUseGoesInOnceItsHoldEndsWithinTheRetry) {
    ReleaseInstall release = arrived();
    ASSERT_EQ(release.writeJournal(), std::nullopt);
    HeldFile held(at("main.exe"));
    held.releaseAfter(1000ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(release.moveInPlace(), std::nullopt);
    EXPECT_GE(since(started), 900ms) << "the hold was met";
    ASSERT_TRUE(release.markDone());
    release.removeBackups();
    EXPECT_EQ(snapshot(root()), newRelease());
}

TEST_F(ReleaseInstallTest, ReadOnlyFileStopsTheStageBeforeAnythingIsWritten) {
    ReleaseInstall release = arrived();
    ASSERT_TRUE(SetFileAttributesA(at("a.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(release.writeJournal(), (Lines{L"-->a.dll无法替换,安装失败."}));
    EXPECT_FALSE(winui::fileExists(at("Update\\#install.journal")));
    SetFileAttributesA(at("a.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(withoutDownloads(snapshot(root())), oldRelease());
}

// The run stopped dead at each point of the stage, as a killed process or a power cut
// leaves it; the next start finds the folder at one release, and nothing of the stage left.
TEST_F(ReleaseInstallTest, StartAfterAnInterruptionFindsTheFolderAtOneRelease) {
    struct Case {
        const char* point;
        std::function<void(ReleaseInstall&)> stage;
        bool newRelease;
        Lines log;
    };
    const Lines rolledBack{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."};
    Case cases[] = {
        {"before the first move", [](ReleaseInstall& r) { ASSERT_EQ(r.writeJournal(), std::nullopt); }, false,
         rolledBack},
        {"between moves",
         [](ReleaseInstall& r) {
             ASSERT_EQ(r.writeJournal(), std::nullopt);
             ASSERT_TRUE(r.moveFile(0));
             ASSERT_TRUE(r.moveFile(1));
         },
         false, rolledBack},
        {"after the last move, before the mark",
         [](ReleaseInstall& r) {
             ASSERT_EQ(r.writeJournal(), std::nullopt);
             ASSERT_EQ(r.moveInPlace(), std::nullopt);
         },
         false, rolledBack},
        {"after the done mark",
         [](ReleaseInstall& r) {
             ASSERT_EQ(r.writeJournal(), std::nullopt);
             ASSERT_EQ(r.moveInPlace(), std::nullopt);
             ASSERT_TRUE(r.markDone());
         },
         true, Lines{L"上次更新已安装完成,已删除备份文件."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        freshFolder();
        {
            ReleaseInstall release = arrived();
            c.stage(release);
        }
        EXPECT_NE(snapshot(root()), c.newRelease ? newRelease() : oldRelease()) << "the stage left its traces";
        EXPECT_EQ(RecoverInstall(root()), c.log);
        EXPECT_EQ(snapshot(root()), c.newRelease ? newRelease() : oldRelease());
        EXPECT_EQ(RecoverInstall(root()), Lines{}) << "nothing left to recover";
    }
}

TEST_F(ReleaseInstallTest, FileThatCannotBePutBackKeepsTheJournalForTheNextStart) {
    {
        ReleaseInstall release = arrived();
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_TRUE(release.moveFile(0));
    }
    HeldFile held(at("main.exe"));  // the new program, started meanwhile
    held.releaseAfter(std::chrono::milliseconds(ReleaseInstall::inUseRetryMs + 1000));
    EXPECT_EQ(RecoverInstall(root()),
              (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"-->main.exe无法恢复,下次启动时将再次恢复."}));
    held.release();
    EXPECT_EQ(winui::readFileBytes(at("main.exe")), "new main");
    EXPECT_EQ(RecoverInstall(root()), (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."}));
    EXPECT_EQ(snapshot(root()), oldRelease());
}

TEST_F(ReleaseInstallTest, JournalTheUpdaterDidNotWriteIsSetAsideWithoutAMove) {
    ReleaseInstall release = arrived();
    // Read as a journal, it would delete the installed program as a file of this release.
    const std::string text = "install-journal 1\r\nadd\tmain.exe\t\t#old";
    winui::writeFileBytes(at("Update\\#install.journal"), text);
    EXPECT_EQ(RecoverInstall(root()),
              Lines{L"上次更新的安装记录无效,已另存为" + winui::wideFromAnsi(at("Update\\#install.journal.invalid")) + L"."});
    EXPECT_EQ(withoutDownloads(snapshot(root())), oldRelease());
    EXPECT_FALSE(winui::fileExists(at("Update\\#install.journal")));
    EXPECT_EQ(winui::readFileBytes(at("Update\\#install.journal.invalid")), text);
    EXPECT_EQ(RecoverInstall(root()), Lines{}) << "said once";
}

TEST_F(ReleaseInstallTest, FileInNewNestedFoldersGoesInWithItsFolders) {
    files.push_back({"data\\sub\\", "plugin.dll", std::nullopt, "new plugin"});
    ReleaseInstall release = arrived();
    ASSERT_EQ(release.writeJournal(), std::nullopt);
    ASSERT_EQ(release.moveInPlace(), std::nullopt);
    ASSERT_TRUE(release.markDone());
    release.removeBackups();
    EXPECT_EQ(snapshot(root()), newRelease());
}

// Until the moves are done no folder of the way can be renamed, deleted or swapped.
TEST_F(ReleaseInstallTest, FoldersOfTheWayAreHeldUntilTheMovesAreDone) {
    ReleaseInstall release = arrived();
    ASSERT_EQ(release.writeJournal(), std::nullopt);
    EXPECT_FALSE(MoveFileA(at("skins").c_str(), at("moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(at("skins").c_str()));
    EXPECT_FALSE(MoveFileA(at("Update").c_str(), at("moved").c_str()));
    ASSERT_EQ(release.moveInPlace(), std::nullopt);
    ASSERT_TRUE(release.markDone());
    release.removeBackups();
    EXPECT_TRUE(MoveFileA(at("skins").c_str(), at("moved").c_str())) << "let go once the backups are gone";
}

// A link in place of a folder of the way (here to a folder outside the program folder, as
// another user of the machine could plant it): the release is refused before anything moves.
TEST_F(ReleaseInstallTest, LinkOnTheWayRefusesTheReleaseBeforeTheJournal) {
    TempFolder outside("release_install_outside");
    winui::writeFileBytes(outside.path("new.bmp"), "another account's picture");
    for (const char* linked : {"skins", "Update"}) {
        SCOPED_TRACE(linked);
        freshFolder();
        ReleaseInstall release = arrived();
        const Snapshot before = snapshot(root());
        const std::string moved = at(std::string(linked) + "-real");
        ASSERT_TRUE(MoveFileA(at(linked).c_str(), moved.c_str()));
        {
            FolderLink link(at(linked), besideTarget(outside));
            ASSERT_TRUE(link.made());
            EXPECT_EQ(release.writeJournal(),
                      (Lines{L"-->" + winui::wideFromAnsi(at(linked)) + L"是链接,拒绝安装."}));
        }
        EXPECT_EQ(snapshot(outside.path()), (Snapshot{{"new.bmp", "another account's picture"}}));
        ASSERT_TRUE(MoveFileA(moved.c_str(), at(linked).c_str()));
        EXPECT_EQ(snapshot(root()), before) << "nothing moved, no journal";
    }
}

// A link at a file's place, or a second name of another account's file there, for a file the
// release replaces or drops: the rename to its backup and the delete after it would act on
// that file. The release is refused before anything moves.
TEST_F(ReleaseInstallTest, FileThatIsALinkOrHasASecondNameRefusesTheRelease) {
    TempFolder outside("release_install_outside");
    const std::string theirs = outside.path("theirs.dll");
    const std::string bytes = "another account's library";
    struct Case {
        const char* what;
        const char* place;
        bool link;
        const wchar_t* says;
    };
    for (const Case& c : {Case{"a replaced file as a link", "a.dll", true, L"是链接"},
                          Case{"a replaced file with a second name", "a.dll", false, L"有多个硬链接"},
                          Case{"a dropped file as a link", "old.dll", true, L"是链接"},
                          Case{"a dropped file with a second name", "old.dll", false, L"有多个硬链接"}}) {
        SCOPED_TRACE(c.what);
        freshFolder();
        winui::writeFileBytes(theirs, bytes);
        ReleaseInstall release = arrived();
        if (std::string(c.place) == "old.dll") release.remove(core::InstalledFile{"old.dll", "", core::sha256(bytes)});
        DeleteFileA(at(c.place).c_str());
        std::optional<FileLink> link;
        if (c.link) {
            link.emplace(at(c.place), theirs);
            ASSERT_TRUE(link->made());
        } else {
            ASSERT_TRUE(testing_support::MakeHardLink(at(c.place), theirs));
        }
        const Snapshot before = snapshot(root());
        EXPECT_EQ(release.writeJournal(), (Lines{L"-->" + winui::wideFromAnsi(at(c.place)) + c.says + L",拒绝安装."}));
        EXPECT_EQ(snapshot(root()), before) << "nothing moved, no journal";
        link.reset();
        EXPECT_EQ(winui::readFileBytes(theirs), bytes);
    }
}

// A listed name that is the short name the system made for a file of another name reaches
// that file: the install would replace it under a name the list never gave.
TEST_F(ReleaseInstallTest, ShortNameOfAFileOfAnotherNameRefusesTheRelease) {
    winui::writeFileBytes(at("tools\\configuration.ini"), "the tool's settings");
    char shortPath[MAX_PATH];
    ASSERT_NE(GetShortPathNameA(at("tools\\configuration.ini").c_str(), shortPath, MAX_PATH), 0u);
    const std::string shortName = winui::lowerAnsi(std::string(shortPath).substr(std::string(shortPath).rfind('\\') + 1));
    ASSERT_NE(shortName, "configuration.ini");
    files.push_back({"tools\\", shortName, std::nullopt, "a release's file"});
    ReleaseInstall release = arrived();
    const Snapshot before = snapshot(root());
    EXPECT_EQ(release.writeJournal(),
              (Lines{L"-->" + winui::wideFromAnsi(at("tools\\" + shortName)) + L"的长文件名与列表中的不同,拒绝安装."}));
    EXPECT_EQ(snapshot(root()), before) << "nothing moved, no journal";
}

TEST_F(ReleaseInstallTest, StartFindingALinkOnTheWayMovesNothingAndKeepsTheJournal) {
    TempFolder outside("release_install_outside");
    // Bytes a rollback through the link would take for the release's own, and delete.
    winui::writeFileBytes(outside.path("new.bmp"), "new picture");
    {
        ReleaseInstall release = arrived();
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_TRUE(release.moveFile(0));
        ASSERT_TRUE(release.moveFile(1));
    }
    ASSERT_TRUE(MoveFileA(at("skins").c_str(), at("skins-real").c_str()));
    const Snapshot before = snapshot(root());
    {
        FolderLink link(at("skins"), besideTarget(outside));
        ASSERT_TRUE(link.made());
        EXPECT_EQ(RecoverInstall(root()),
                  Lines{L"-->" + winui::wideFromAnsi(at("skins")) + L"是链接,未作任何改动,下次启动时将再次处理."});
    }
    EXPECT_EQ(snapshot(outside.path()), (Snapshot{{"new.bmp", "new picture"}}));
    EXPECT_EQ(snapshot(root()), before) << "nothing moved, the journal kept";
    ASSERT_TRUE(MoveFileA(at("skins-real").c_str(), at("skins").c_str()));
    EXPECT_EQ(RecoverInstall(root()), (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."}));
    EXPECT_EQ(snapshot(root()), oldRelease());
}

// The folder changed by another hand after the interruption: the start puts back what it
// can, says what it cannot, and never deletes a file that is not the release's.
TEST_F(ReleaseInstallTest, StartAfterAnInterruptionTrustsOnlyWhatItFinds) {
    const Lines rolledBack{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."};
    struct Case {
        const char* what;
        std::size_t moved;  // files moved before the interruption
        std::function<void()> meanwhile;
        Lines log;
        Snapshot after;
    } cases[] = {
        {"a backup deleted", 3, [&] { DeleteFileA(at("main.exe#old").c_str()); },
         Lines{L"上次更新未完成安装,正在恢复原有文件...", L"-->main.exe无法恢复,下次启动时将再次恢复."},
         [&] {
             Snapshot expected = oldRelease();
             expected["main.exe"] = "new main";
             return expected;
         }()},
        {"a file made at a new place before its move", 1,
         [&] { winui::writeFileBytes(at("skins\\new.bmp"), "the user's picture"); }, rolledBack,
         [&] {
             Snapshot expected = oldRelease();
             expected["skins\\new.bmp"] = "the user's picture";
             return expected;
         }()},
        {"the new file replaced at a new place after its move", 2,
         [&] { winui::writeFileBytes(at("skins\\new.bmp"), "the user's picture"); }, rolledBack,
         [&] {
             Snapshot expected = oldRelease();
             expected["skins\\new.bmp"] = "the user's picture";
             return expected;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        {
            ReleaseInstall release = arrived();
            ASSERT_EQ(release.writeJournal(), std::nullopt);
            for (std::size_t i = 0; i < c.moved; ++i) ASSERT_TRUE(release.moveFile(i));
        }
        c.meanwhile();
        EXPECT_EQ(RecoverInstall(root()), c.log);
        EXPECT_EQ(withoutDownloads(snapshot(root())), c.after);
        EXPECT_EQ(winui::fileExists(at("Update\\#install.journal")), c.log != rolledBack);
    }
}

// A journal left by an updater of the first format, without digests.
TEST_F(ReleaseInstallTest, JournalOfTheFirstFormatIsStillRolledBack) {
    {
        ReleaseInstall release = arrived();
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_TRUE(release.moveFile(0));
        ASSERT_TRUE(release.moveFile(1));
    }
    winui::writeFileBytes(at("Update\\#install.journal"),
                          "install-journal 1\r\nreplace\tmain.exe\t\t#old\r\nadd\tnew.bmp\tskins\\\t#old\r\n"
                          "replace\ta.dll\t\t#old\r\n");
    EXPECT_EQ(RecoverInstall(root()), (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."}));
    EXPECT_EQ(snapshot(root()), oldRelease());
}

// The start of the program: the folder is settled before the configuration is read, and
// the window's log says so, also once the run's initialisation has cleared it.
TEST(InstallRecovery, StartSettlesTheFolderFirstAndSaysSoInTheLog) {
    testing_support::UpdaterFixture updater;
    updater.writeStandardConfig("UpdateVisible=true\r\n");
    updater.writeFile("main.exe", "old main");
    updater.makeFolder("Update");
    {
        ReleaseInstall release(updater.folder());
        updater.writeFile("Update\\main.exe", "new main");
        ASSERT_TRUE(release.stage(updater.path("Update\\main.exe")));
        release.add(core::UpdateEntry{"main.exe", 8, "", std::nullopt});
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_TRUE(release.moveFile(0));
    }
    ASSERT_EQ(updater.readFile("main.exe"), "new main");
    updater.services.reachable = {false};
    TForm1& form = updater.startAfterRecovery();
    EXPECT_EQ(updater.readFile("main.exe"), "old main");
    const Lines recovered{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."};
    EXPECT_EQ(form.MemoUpdateLog.lines(), recovered);
    testing_support::virtualClock().advance(3000);
    const Lines log = form.MemoUpdateLog.lines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
              (Lines{recovered[0], recovered[1], L"正在初始化..."}));
    EXPECT_EQ(updater.services.transfers.size(), 0u);
}

// Files a release dropped: only those still as the updater installed them go, journaled and
// backed up like a replacement, so that a rollback puts them back.
TEST_F(ReleaseInstallTest, DroppedFilesGoOnlyWhenUntouchedAndComeBackOnARollback) {
    const core::InstalledFile untouched{"old.dll", "plugins\\", core::sha256("old plugin")};
    const core::InstalledFile changed{"conf.ini", "", core::sha256("as installed")};
    const core::InstalledFile neverInstalled{"mine.txt", "", core::sha256("mine")};
    CreateDirectoryA(at("plugins").c_str(), nullptr);
    winui::writeFileBytes(at("plugins\\old.dll"), "old plugin");
    winui::writeFileBytes(at("conf.ini"), "changed by the user");
    winui::writeFileBytes(at("mine.txt"), "mine");
    const std::vector<core::InstalledFile> recorded{untouched, changed};
    const std::vector<core::InstalledFile> listed{{"main.exe", "", core::sha256("new main")}};
    const std::vector<core::InstalledFile> removed = FilesToRemove(root(), recorded, listed);
    EXPECT_EQ(removed, std::vector<core::InstalledFile>{untouched}) << "the changed one and the one never installed stay";

    for (const bool rollBack : {true, false}) {
        SCOPED_TRACE(rollBack ? "rolled back" : "done");
        ReleaseInstall release = arrived();
        for (const core::InstalledFile& file : removed) release.remove(file);
        const Snapshot before = withoutDownloads(snapshot(root()));
        EXPECT_EQ(release.installedPlaces(), (std::vector<std::string>{at("main.exe"), at("skins\\new.bmp"), at("a.dll")}))
            << "a removed file is no file of the release";
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_EQ(release.moveInPlace(), std::nullopt);
        EXPECT_FALSE(winui::fileExists(at("plugins\\old.dll")));
        if (rollBack) {
            EXPECT_EQ(release.rollBack(), Lines{L"已恢复原有文件."});
            EXPECT_EQ(withoutDownloads(snapshot(root())), before);
            continue;
        }
        ASSERT_TRUE(release.markDone());
        release.removeBackups();
        Snapshot after = newRelease();
        after["conf.ini"] = "changed by the user";
        after["mine.txt"] = "mine";
        EXPECT_EQ(snapshot(root()), after) << "removed, without a backup left";
    }
}

// A start after an interruption during the health check's watch puts the old release back
// in full, the dropped file included.
TEST_F(ReleaseInstallTest, InterruptedWatchIsTakenBackAtTheNextStart) {
    CreateDirectoryA(at("plugins").c_str(), nullptr);
    winui::writeFileBytes(at("plugins\\old.dll"), "old plugin");
    {
        ReleaseInstall release = arrived();
        release.remove({"old.dll", "plugins\\", core::sha256("old plugin")});
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_EQ(release.moveInPlace(), std::nullopt);
        ASSERT_TRUE(release.markWatching());
    }
    Snapshot old = oldRelease();
    old["plugins\\old.dll"] = "old plugin";
    EXPECT_EQ(RecoverInstall(root()),
              (Lines{L"上次更新在检查主程序运行时中断,正在恢复原有文件...", L"已恢复原有文件."}));
    EXPECT_EQ(snapshot(root()), old);
}

// A file in use past the retry: the processes the Restart Manager names for it are in the
// failure line, and none of them is ended.
TEST_F(ReleaseInstallTest, FailureLineNamesTheProcessesHoldingTheFile) {
    struct Case {
        const char* what;
        std::vector<FileHolder> holders;
        std::wstring line;
    } cases[] = {
        {"none known", {}, L"-->a.dll无法替换,安装失败."},
        {"one", {{L"editor.exe", 4321}}, L"-->a.dll无法替换: 被 editor.exe(进程 4321) 占用"},
        {"two", {{L"editor.exe", 4321}, {L"explorer.exe", 77}},
         L"-->a.dll无法替换: 被 editor.exe(进程 4321)、explorer.exe(进程 77) 占用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        testing_support::FakeServices services;
        services.holders[at("a.dll")] = c.holders;
        ReleaseInstall release = arrived();
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        HeldFile held(at("a.dll"));
        held.releaseAfter(std::chrono::milliseconds(ReleaseInstall::inUseRetryMs + 1000));
        const std::optional<Lines> failure =
            release.moveInPlace([&](const std::string& path) { return services.fileHolders(path); });
        held.release();
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, (Lines{c.line, L"已恢复原有文件."}));
        EXPECT_EQ(services.askedForHolders, std::vector<std::string>{at("a.dll")});
        EXPECT_EQ(services.killed, std::vector<std::string>{});
    }
}

}  // namespace
