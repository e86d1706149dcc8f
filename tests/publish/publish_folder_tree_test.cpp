/*
 * Checks that removeFolderTree deletes links, both inside the folder and as the path it is given,
 * while their targets stay whole.
 */
#include "publish_fixture.h"

#include "publish/folder_tree.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The old served folder goes with a walk that deletes each link as a link.
TEST(PublishFolderTree, DeletesLinksNotWhatTheyLeadTo) {
    publish_test::TempFolder temp;
    publish_test::writeFile(temp.path() / "thesis" / "chapter1.txt", "years of work");
    publish_test::writeFile(temp.path() / "notes.txt", "notes");
    publish_test::writeFile(temp.path() / "old" / "delta" / "a.zst", "compressed");
    publish_test::writeFile(temp.path() / "old" / "main.exe", "program");
    fs::create_directory_symlink(temp.path() / "thesis", temp.path() / "old" / "delta" / "album");
    fs::create_symlink(temp.path() / "notes.txt", temp.path() / "old" / "notes");
    // Lies outside old, so only the second call can remove it; there the starting path is itself a
    // link.
    fs::create_directory_symlink(temp.path() / "thesis", temp.path() / "linked-old");

    publish::removeFolderTree(temp.path() / "old");
    publish::removeFolderTree(temp.path() / "linked-old");

    // Comparing the exact set shows both that old and linked-old are gone and that both link
    // targets remain.
    EXPECT_EQ(publish_test::namesIn(temp.path()), (std::set<std::string>{"thesis", "notes.txt"}));
    EXPECT_EQ(publish_test::readFile(temp.path() / "thesis" / "chapter1.txt"), "years of work");
    EXPECT_EQ(publish_test::readFile(temp.path() / "notes.txt"), "notes");
}

}  // namespace
