#include "folder_link.h"
#include "held_file.h"
#include "temp_folder.h"
#include "updater_fixture.h"

#include "core/update_entry.h"
#include "update/installed_files_record.h"
#include "update/release_install.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cwchar>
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

// Every folder under the folder, by its path relative to it.
void collectFolders(const std::string& root, const std::string& relative, std::vector<std::string>& into) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == ".." || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        into.push_back(relative + name + "\\");
        collectFolders(root, relative + name + "\\", into);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::vector<std::string> folders(const std::string& root) {
    std::vector<std::string> found;
    collectFolders(root, "", found);
    return found;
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

    // The release moved in place with "plugins\\old.dll" dropped, as an interruption leaves
    // it for the next start; with `watching`, the journal marked as watched.
    void moveInDroppingThePlugin(bool watching) {
        CreateDirectoryA(at("plugins").c_str(), nullptr);
        winui::writeFileBytes(at("plugins\\old.dll"), "old plugin");
        ReleaseInstall release = arrived();
        release.remove({"old.dll", "plugins\\", core::sha256("old plugin")});
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_EQ(release.moveInPlace(), std::nullopt);
        if (watching) {
            ASSERT_TRUE(release.markWatching());
        }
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
    const std::vector<File> release3 = files;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        // A file in two folders new to the program folder, which the install makes.
        files = release3;
        files.insert(files.begin(), File{"plugins\\extra\\", "x.dll", std::nullopt, "new plugin"});
        files.back() = c.last;
        ReleaseInstall release = arrived();
        const Snapshot before = withoutDownloads(snapshot(root()));
        const std::vector<std::string> foldersBefore = folders(root());
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_NE(GetFileAttributesA(at("plugins\\extra").c_str()), INVALID_FILE_ATTRIBUTES) << "made by the install stage";
        std::optional<HeldFile> held;
        c.spoil(held);
        const std::optional<Lines> failure = release.moveInPlace();
        if (held) held->release();
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, (Lines{L"-->" + winui::wideFromAnsi(c.last.name) + L"无法替换,安装失败.",
                                   L"已恢复原有文件."}));
        RemoveDirectoryA(at("tools\\t.exe").c_str());
        EXPECT_EQ(withoutDownloads(snapshot(root())), before) << "the files moved before are back";
        EXPECT_EQ(folders(root()), foldersBefore) << "the folders the install made are gone again";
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
        // Kept, the journal would stop every later run; the next release repairs the file.
        {"a backup deleted", 3, [&] { DeleteFileA(at("main.exe#old").c_str()); },
         Lines{L"上次更新未完成安装,正在恢复原有文件...",
               L"-->main.exe的备份已不存在,无法恢复;下次更新时将按发布版本重新安装此文件.", L"其余原有文件已恢复."},
         [&] {
             Snapshot expected = oldRelease();
             expected["main.exe"] = "new main";
             return expected;
         }()},
        {"a backup deleted after its file was put back by hand", 3,
         [&] {
             DeleteFileA(at("main.exe#old").c_str());
             winui::writeFileBytes(at("main.exe"), "old main");
         },
         rolledBack, oldRelease()},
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
        EXPECT_FALSE(InstallLeftUnfinished(root())) << "nothing is left to put back: the next run may install";
        EXPECT_EQ(snapshot(root(), "Update\\"), Snapshot{}) << "no journal, no waiting file";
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
    ASSERT_NO_FATAL_FAILURE(moveInDroppingThePlugin(true));
    Snapshot old = oldRelease();
    old["plugins\\old.dll"] = "old plugin";
    EXPECT_EQ(RecoverInstall(root()),
              (Lines{L"上次更新在检查主程序运行时中断,正在恢复原有文件...", L"已恢复原有文件."}));
    EXPECT_EQ(snapshot(root()), old);
}

// A start that could put back all but one file (held by a program meanwhile: the new
// program started at logon, a library loaded) keeps the journal; the start after it finds
// the others already at their old bytes, puts back the last, and the folder is wholly at
// the old release, the file the release dropped included.
TEST_F(ReleaseInstallTest, StartAfterARecoveryThatHadToStopFinishesIt) {
    Snapshot old = oldRelease();
    old["plugins\\old.dll"] = "old plugin";
    for (const char* heldName : {"a.dll", "main.exe"}) {
        SCOPED_TRACE(heldName);
        freshFolder();
        ASSERT_NO_FATAL_FAILURE(moveInDroppingThePlugin(false));
        const std::wstring held = winui::wideFromAnsi(heldName);
        {
            HeldFile hold(at(heldName));
            hold.releaseAfter(std::chrono::milliseconds(ReleaseInstall::inUseRetryMs + 1000));
            EXPECT_EQ(RecoverInstall(root()),
                      (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"-->" + held + L"无法恢复,下次启动时将再次恢复."}));
            hold.release();
        }
        // The held file is still the new release's, its backup beside it; the others are back.
        Snapshot halfway = old;
        halfway[heldName] = newRelease()[heldName];
        halfway[std::string(heldName) + "#old"] = old[heldName];
        EXPECT_EQ(withoutDownloads(snapshot(root())), halfway);
        EXPECT_TRUE(InstallLeftUnfinished(root()));

        EXPECT_EQ(RecoverInstall(root()), (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."}));
        EXPECT_EQ(snapshot(root()), old) << "no journal, backup or waiting file left";
        EXPECT_FALSE(InstallLeftUnfinished(root()));
        EXPECT_EQ(RecoverInstall(root()), Lines{});
    }
}

// A dropped file that is gone already has nothing to put back, whichever updater wrote the
// journal: the one before this one wrote its removal all the same.
TEST_F(ReleaseInstallTest, DroppedFileGoneBeforeTheInstallStopsNoRecovery) {
    const core::InstalledFile gone{"gone.dll", "", core::sha256("gone")};
    struct Case {
        const char* journal;
        std::function<void()> rewrite;
    } cases[] = {
        {"this updater's", [] {}},
        {"of the third format",
         [&] {
             winui::writeFileBytes(
                 at("Update\\#install.journal"),
                 "install-journal 3\r\nreplace\tmain.exe\t\t#old\t" + core::sha256Hex(core::sha256("new main")) +
                     "\r\nadd\tnew.bmp\tskins\\\t#old\t" + core::sha256Hex(core::sha256("new picture")) +
                     "\r\nreplace\ta.dll\t\t#old\t" + core::sha256Hex(core::sha256("new library")) +
                     "\r\nremove\tgone.dll\t\t#old\t" + core::sha256Hex(gone.digest) + "\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journal);
        freshFolder();
        {
            ReleaseInstall release = arrived();
            release.remove(gone);
            ASSERT_EQ(release.writeJournal(), std::nullopt);
            ASSERT_EQ(release.moveInPlace(), std::nullopt);
        }
        c.rewrite();
        EXPECT_EQ(RecoverInstall(root()), (Lines{L"上次更新未完成安装,正在恢复原有文件...", L"已恢复原有文件."}));
        EXPECT_EQ(snapshot(root()), oldRelease());
        EXPECT_FALSE(InstallLeftUnfinished(root()));
    }
}

// A file whose backup a user deleted cannot be put back by any later start: said once, with
// what the next release does about it, and no journal is left to stop that release.
TEST_F(ReleaseInstallTest, FileWhoseBackupIsGoneIsSaidAndStopsNoLaterRun) {
    struct Case {
        const char* backup;
        std::wstring line;
        Snapshot after;
    } cases[] = {
        {"a.dll#old", L"-->a.dll的备份已不存在,无法恢复;下次更新时将按发布版本重新安装此文件.",
         [&] {
             Snapshot expected = oldRelease();
             expected["a.dll"] = "new library";
             expected["plugins\\old.dll"] = "old plugin";
             return expected;
         }()},
        {"plugins\\old.dll#old", L"-->old.dll的备份已不存在,无法恢复;新的发布版本已不含此文件.", oldRelease()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backup);
        freshFolder();
        ASSERT_NO_FATAL_FAILURE(moveInDroppingThePlugin(false));
        ASSERT_TRUE(DeleteFileA(at(c.backup).c_str()));
        EXPECT_EQ(RecoverInstall(root()),
                  (Lines{L"上次更新未完成安装,正在恢复原有文件...", c.line, L"其余原有文件已恢复."}));
        EXPECT_EQ(snapshot(root()), c.after) << "no journal, backup or waiting file left";
        EXPECT_FALSE(InstallLeftUnfinished(root()));
        EXPECT_EQ(RecoverInstall(root()), Lines{}) << "said once";
    }
}

// A backup that cannot be deleted once the release stands (here held open, as a library
// another program has loaded is held) is said, recorded, and deleted by a later start.
TEST_F(ReleaseInstallTest, BackupThatCannotBeDeletedGoesAtALaterStart) {
    const std::wstring later = L"-->备份文件a.dll#old无法删除,下次启动时将再次删除.";
    struct Case {
        const char* when;
        std::function<Lines(std::optional<ReleaseInstall>&)> finish;
        Lines log;
    } cases[] = {
        {"at the install", [](std::optional<ReleaseInstall>& r) { return r->removeBackups(); }, Lines{later}},
        {"at the start after the done mark",
         [&](std::optional<ReleaseInstall>& r) {
             r.reset();  // interrupted
             return RecoverInstall(root());
         },
         Lines{L"上次更新已安装完成.", later}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        freshFolder();
        Snapshot left = newRelease();
        left["a.dll#old"] = "old library";
        {
            std::optional<ReleaseInstall> release = arrived();
            ASSERT_EQ(release->writeJournal(), std::nullopt);
            ASSERT_EQ(release->moveInPlace(), std::nullopt);
            ASSERT_TRUE(release->markDone());
            HeldFile held(at("a.dll#old"));
            EXPECT_EQ(c.finish(release), c.log);
            EXPECT_EQ(withoutDownloads(snapshot(root())), left);
            EXPECT_FALSE(InstallLeftUnfinished(root())) << "the next release may install";
            EXPECT_EQ(RecoverInstall(root()), Lines{L"-->备份文件a.dll#old仍无法删除,下次启动时将再次删除."});
        }
        EXPECT_EQ(RecoverInstall(root()), Lines{L"已删除上次更新遗留的备份文件."});
        EXPECT_EQ(snapshot(root()), newRelease()) << "no backup, no record left";
        EXPECT_EQ(RecoverInstall(root()), Lines{});
    }
}

// A backup name left for a later start stays taken, even once its file is gone: that start
// would otherwise delete the next install's backup of the same file.
TEST_F(ReleaseInstallTest, BackupNameLeftForALaterStartIsNotTakenAgain) {
    {
        ReleaseInstall release = arrived();
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_EQ(release.moveInPlace(), std::nullopt);
        ASSERT_TRUE(release.markDone());
        HeldFile held(at("a.dll#old"));
        ASSERT_EQ(release.removeBackups(), Lines{L"-->备份文件a.dll#old无法删除,下次启动时将再次删除."});
    }
    ASSERT_TRUE(DeleteFileA(at("a.dll#old").c_str())) << "deleted by hand during the run";
    Snapshot before;
    {
        ReleaseInstall release = arrived();
        before = withoutDownloads(snapshot(root()));
        ASSERT_EQ(release.writeJournal(), std::nullopt);
        ASSERT_EQ(release.moveInPlace(), std::nullopt);
    }
    EXPECT_FALSE(winui::fileExists(at("a.dll#old")));
    EXPECT_TRUE(winui::fileExists(at("a.dll#old2"))) << "the next free name";
    EXPECT_EQ(RecoverInstall(root()), (Lines{L"已删除上次更新遗留的备份文件.", L"上次更新未完成安装,正在恢复原有文件...",
                                             L"已恢复原有文件."}));
    EXPECT_EQ(snapshot(root()), before);
}

// Files a release dropped are compared with the listed ones by the place the system opens:
// a folder written ".\data\" or "data/" is "data\".
TEST_F(ReleaseInstallTest, DroppedFilesAreThoseNoListedFileLiesWhereTheyLie) {
    CreateDirectoryA(at("data").c_str(), nullptr);
    for (const char* name : {"p.dll", "q.dll", "r.dll"}) winui::writeFileBytes(at(std::string("data\\") + name), name);
    const std::vector<core::InstalledFile> recorded{{"p.dll", ".\\data\\", core::sha256("p.dll")},
                                                    {"q.dll", "data/", core::sha256("q.dll")},
                                                    {"r.dll", "data\\", core::sha256("r.dll")}};
    const std::vector<core::InstalledFile> listed{{"p.dll", "data\\", core::sha256("p2")},
                                                  {"q.dll", ".\\data\\", core::sha256("q2")}};
    EXPECT_EQ(FilesToRemove(root(), recorded, listed), std::vector<core::InstalledFile>{recorded[2]});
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

// The Restart Manager names a holder by its number and start time; a number whose process
// started at another time belongs to another program now, and names no holder.
TEST(FileHolders, HolderIsTheProcessThatStartedWhenTheRestartManagerSays) {
    RM_PROCESS_INFO info{};
    info.Process.dwProcessId = GetCurrentProcessId();
    FILETIME exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &info.Process.ProcessStartTime, &exited, &kernel, &user));
    wcscpy(info.strAppName, L"Holder");
    EXPECT_EQ(HolderOf(info), (FileHolder{L"update_tests.exe", GetCurrentProcessId()}));

    RM_PROCESS_INFO reused = info;
    reused.Process.ProcessStartTime.dwLowDateTime += 1;
    EXPECT_EQ(HolderOf(reused), std::nullopt);

    RM_PROCESS_INFO unopened = info;
    unopened.Process.dwProcessId = 0xFFFFFFF0;  // no process has it
    EXPECT_EQ(HolderOf(unopened), (FileHolder{L"Holder", 0xFFFFFFF0}));
}

}  // namespace
