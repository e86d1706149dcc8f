/*
 * Scans folder trees that contain folder links and checks which paths end up in the list and in
 * the status text. Each case builds its images and links under a fixture of its own, starts the
 * form, and only then calls the scan on Tree, so the expected list is that scan's result.
 */
#include "folder_link.h"
#include "program_fixture.h"

#include "wallchanger/function_module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::FolderLink;
using testing_support::ProgramFixture;

// The path is relative to the program folder, the target to the folder the link lies in: from
// Tree\Sub\Deeper, ..\.. is Tree.
struct Link {
    const char* path;
    const char* target;
};

// Every real folder is walked once, however many links lead to it; the first path the
// breadth-first walk meets it by is the one its images are listed under.
TEST(FolderScan, LinksNeitherLoopNorWalkAFolderTwice) {
    struct Case {
        const char* name;
        std::vector<const char*> bmps;
        std::vector<Link> links;
        // In walk order. In the last case Tree\Early is one level down and Tree\Deep\Target two,
        // so the image is listed under the link.
        std::vector<const char*> listed;
    } cases[] = {
        {"a link back up to the root",
         {"Tree\\a.bmp", "Tree\\Sub\\b.bmp", "Tree\\Sub\\Deeper\\c.bmp"},
         {{"Tree\\Sub\\Deeper\\up", "..\\.."}},
         {"Tree\\a.bmp", "Tree\\Sub\\b.bmp", "Tree\\Sub\\Deeper\\c.bmp"}},
        {"a second way into the tree, and a way out of it",
         {"Tree\\Album\\x.bmp", "Elsewhere\\y.bmp"},
         {{"Tree\\Links\\Again", "..\\Album"}, {"Tree\\Links\\Outside", "..\\..\\Elsewhere"}},
         {"Tree\\Album\\x.bmp", "Tree\\Links\\Outside\\y.bmp"}},
        {"a link met before the folder it names",
         {"Tree\\Deep\\Target\\z.bmp"},
         {{"Tree\\Early", "Deep\\Target"}},
         {"Tree\\Early\\z.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFixture program;
        for (const std::string bmp : c.bmps) {
            program.makeFolder(bmp.substr(0, bmp.rfind('\\')));
            program.writeBmp(bmp);
        }
        // Declared after the fixture, so the links are destroyed before the fixture that holds
        // their folders.
        std::vector<std::unique_ptr<FolderLink>> links;
        for (const Link& link : c.links) {
            const std::string path = link.path;
            program.makeFolder(path.substr(0, path.rfind('\\')));
            links.push_back(std::make_unique<FolderLink>(program.path(link.path), link.target));
            ASSERT_TRUE(links.back()->made()) << "no folder link could be made at " << link.path;
        }
        TForm1& form = program.start();
        LoadImageFolder(program.path("Tree"), form.FileList, form.StatusBar, false);
        std::vector<std::string> expected;
        for (const char* item : c.listed) expected.push_back(program.path(item));
        EXPECT_EQ(form.FileList.items(), expected);
        EXPECT_EQ(form.StatusBar.panelText(0), L"共" + std::to_wstring(expected.size()) + L"张壁纸");
    }
}

}  // namespace
