#include "program_fixture.h"

#include "jpeg_fixtures.h"
#include "wallchanger/conversion_pool.h"
#include "wallchanger/function_module.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramFixture;

enum class Kind { Jpeg, ProgressiveJpeg, Bmp, NotAJpeg, Folder };

// A file or folder of a scanned tree; the name is UTF-8, so that it may hold characters
// the code page lacks, and relative to the program folder.
struct Entry {
    std::string name;
    Kind kind;
};

// Paths below the program folder as the system takes them: wide, and with the prefix that
// lifts MAX_PATH, so a test can make folders deeper than the ANSI calls reach.
std::wstring longPath(const ProgramFixture& program, const std::string& utf8) {
    return L"\\\\?\\" + winui::wideFromAnsi(program.folder()) + winui::wideFromUtf8(utf8);
}

// A folder name of 120 characters: three of them put a folder beyond MAX_PATH.
const std::string kLongName(120, 'L');
const std::string kTooDeep = "Tree\\" + kLongName + "\\" + kLongName + "\\" + kLongName;

void make(const ProgramFixture& program, const Entry& entry) {
    const std::wstring path = longPath(program, entry.name);
    for (std::size_t at = path.find(L'\\', 4); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    std::string bytes;
    switch (entry.kind) {
        case Kind::Folder:
            CreateDirectoryW(path.c_str(), nullptr);
            return;
        case Kind::Jpeg:
            bytes = testing_support::jpegBytes(320, 200);
            break;
        case Kind::ProgressiveJpeg: {
            const auto jpeg =
                core_test::encodeJpeg(core_test::photoLikeImage(400, 300, 3), {.quality = 85, .progressive = true});
            bytes.assign(jpeg.begin(), jpeg.end());
            break;
        }
        case Kind::Bmp:
            bytes = "BM a BMP found on disk is listed without being read";
            break;
        case Kind::NotAJpeg:
            bytes = "not a jpeg";
            break;
    }
    std::ofstream(fs::path(path), std::ios::binary) << bytes;
}

// The fixture's own removal goes through the ANSI calls, which cannot reach the deepest
// folders.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// Every file below the program folder's "Tree", by its path, with its bytes.
std::map<std::wstring, std::string> filesOf(const ProgramFixture& program) {
    std::map<std::wstring, std::string> files;
    const fs::path root(longPath(program, "Tree"));
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        files[item.path().wstring().substr(root.wstring().size())] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

struct ScanResult {
    std::vector<std::string> listed;  // below the program folder
    std::string error;
    std::wstring count;
    std::map<std::wstring, std::string> files;
};

ScanResult scan(const std::vector<Entry>& tree, unsigned workers) {
    ProgramFixture program;
    TForm1& form = program.start();
    for (const Entry& entry : tree) make(program, entry);
    form.StatusBar.setPanelText(0, L"before");
    ScanResult result;
    try {
        LoadImageFolder(program.path("Tree"), form.FileList, form.StatusBar, false, workers);
    } catch (const std::exception& e) {
        result.error = e.what();
        // Converted twins are named in lower case, their folder too.
        for (const std::string& folder : {program.folder(), winui::lowerAnsi(program.folder())}) {
            const std::size_t at = result.error.find(folder);
            if (at != std::string::npos) result.error.erase(at, folder.size());
        }
    }
    for (const std::string& item : form.FileList.items()) result.listed.push_back(item.substr(program.folder().size()));
    result.count = form.StatusBar.panelText(0);
    result.files = filesOf(program);
    removeTree(longPath(program, "Tree"));
    return result;
}

std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

struct TreeCase {
    const char* name;
    std::vector<Entry> tree;
    std::vector<std::string> listed;  // in any order: the order is the file system's
    std::string errorStart;           // empty when the scan succeeds
};

// Four workers give what one gives: the same list in the same order, the same error, the
// same files with the same bytes, and no temporary file left.
TEST(ScanWorkers, FourWorkersListAndWriteWhatOneDoes) {
    const TreeCase cases[] = {
        {"several JPEGs and BMPs in nested folders",
         {{"Tree\\a.jpg", Kind::Jpeg},
          {"Tree\\B.JPG", Kind::ProgressiveJpeg},
          {"Tree\\c.bmp", Kind::Bmp},
          {"Tree\\d.jpg", Kind::Jpeg},
          {"Tree\\Sub\\e.jpg", Kind::ProgressiveJpeg},
          {"Tree\\Sub\\f.bmp", Kind::Bmp},
          {"Tree\\Sub\\g.jpg", Kind::Jpeg},
          {"Tree\\Sub\\Deeper\\h.jpg", Kind::Jpeg},
          {"Tree\\\xe9\xa3\x8e\xe6\x99\xaf\\\xe5\xb1\xb1.jpg", Kind::Jpeg}},  // 风景\山.jpg: the code page holds them
         {"tree\\a.bmp", "tree\\b.bmp", "Tree\\c.bmp", "tree\\d.bmp", "tree\\sub\\e.bmp", "Tree\\Sub\\f.bmp",
          "tree\\sub\\g.bmp", "tree\\sub\\deeper\\h.bmp", winui::ansiFromUtf8("tree\\\xe9\xa3\x8e\xe6\x99\xaf\\\xe5\xb1\xb1.bmp")},
         ""},
        {"a failing JPEG in the middle",
         {{"Tree\\a.jpg", Kind::Jpeg},
          {"Tree\\b.bmp", Kind::Bmp},
          {"Tree\\Sub\\broken.jpg", Kind::NotAJpeg},
          {"Tree\\Sub\\Deeper\\c.jpg", Kind::Jpeg},
          {"Tree\\Sub\\Deeper\\d.jpg", Kind::Jpeg}},
         {"tree\\a.bmp", "Tree\\b.bmp"},
         "JPEG error #"},
        {"a BMP twin already there",
         {{"Tree\\Twin.jpg", Kind::Jpeg}, {"Tree\\Twin.bmp", Kind::Bmp}, {"Tree\\Other.jpg", Kind::Jpeg}},
         {"Tree\\Twin.bmp", "tree\\other.bmp"},
         ""},
        {"a folder deeper than the ANSI calls reach",
         {{"Tree\\a.jpg", Kind::Jpeg},
          {kTooDeep + "\\deep.jpg", Kind::Jpeg},
          {kTooDeep + "\\deep.bmp", Kind::Bmp}},
         {"tree\\a.bmp"},
         ""},
        {"names with characters outside the code page",
         {{"Tree\\ok.jpg", Kind::Jpeg},
          {"Tree\\\xf0\x9f\x98\x80.jpg", Kind::Jpeg},              // an emoji
          {"Tree\\\xe3\x82\x94.bmp", Kind::Bmp},                   // U+3094, a kana GBK lacks
          {"Tree\\Sub\\\xf0\x9f\x98\x80\\inside.bmp", Kind::Bmp},  // a folder named by an emoji
          {"Tree\\Sub\\fine.bmp", Kind::Bmp}},
         {"tree\\ok.bmp", "Tree\\Sub\\fine.bmp"},
         ""},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult one = scan(c.tree, 1);
        const ScanResult four = scan(c.tree, 4);

        EXPECT_EQ(sorted(one.listed), sorted(c.listed));
        EXPECT_EQ(four.listed, one.listed);
        EXPECT_EQ(one.error.substr(0, c.errorStart.size()), c.errorStart) << one.error;
        EXPECT_EQ(one.error.empty(), c.errorStart.empty()) << one.error;
        EXPECT_EQ(four.error, one.error);
        const std::wstring count = c.errorStart.empty() ? L"共" + std::to_wstring(c.listed.size()) + L"张壁纸" : L"before";
        EXPECT_EQ(one.count, count);
        EXPECT_EQ(four.count, count);
        for (const auto& [path, bytes] : one.files) {
            EXPECT_FALSE(path.ends_with(L"~")) << "a temporary file was left behind";
            const auto other = four.files.find(path);
            if (other == four.files.end())
                ADD_FAILURE() << "four workers left no " << winui::utf8FromWide(path);
            else
                EXPECT_TRUE(other->second == bytes) << "four workers wrote another " << winui::utf8FromWide(path);
        }
        // A failure may leave conversions other workers finished meanwhile: on disk, not listed.
        if (c.errorStart.empty()) {
            EXPECT_EQ(four.files.size(), one.files.size());
        }
        for (const auto& [path, bytes] : four.files) EXPECT_FALSE(path.ends_with(L"~")) << "a temporary file was left behind";
    }
}

// The first picture in walk order is large and its BMP cannot be made (a folder stands
// under the twin's name), so the small ones below it are converted and written by other
// workers before it fails. Its failure still ends the scan with its own text, and none of
// the finished ones is listed.
TEST(ScanWorkers, AFailureAheadOfFinishedWorkersEndsTheScanWithItsOwnText) {
    ProgramFixture program;
    TForm1& form = program.start();
    const auto big = core_test::encodeJpeg(core_test::photoLikeImage(4000, 3000, 3), {.progressive = true});
    program.makeFolder("Tree\\large.bmp");
    program.writeFile("Tree\\large.jpg", std::string(big.begin(), big.end()));
    program.makeFolder("Tree\\Sub");
    for (int i = 1; i <= 6; ++i) program.writeJpeg("Tree\\Sub\\small" + std::to_string(i) + ".jpg");
    form.StatusBar.setPanelText(0, L"before");

    std::string error;
    try {
        LoadImageFolder(program.path("Tree"), form.FileList, form.StatusBar, false, 4);
    } catch (const std::exception& e) {
        error = e.what();
    }
    const std::string expected = "Cannot create file \"" + winui::lowerAnsi(program.path("Tree\\large.bmp")) + "\". ";
    EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    EXPECT_GT(error.size(), expected.size()) << "the system's message follows";
    EXPECT_EQ(form.FileList.count(), 0);
    EXPECT_EQ(form.StatusBar.panelText(0), L"before");
    int finished = 0;
    for (int i = 1; i <= 6; ++i) finished += program.readFile("Tree\\Sub\\small" + std::to_string(i) + ".bmp") ? 1 : 0;
    EXPECT_GT(finished, 0) << "no other worker finished ahead of the failing one: the case was not played";
    EXPECT_FALSE(program.readFile("Tree\\large.bmp~")) << "the temporary file was left behind";
}

// Two failures in the other order of time: the first picture in walk order is large and
// fails only once converted (a folder stands under its twin's name), while a broken one
// behind it fails at once. The one first in walk order still gives its text, to the scan
// and to every conversion after it.
struct TwoFailures {
    ProgramFixture program;
    std::string largeError;  // how the large picture's failure begins

    TwoFailures() {
        const auto big = core_test::encodeJpeg(core_test::photoLikeImage(4000, 3000, 3), {.progressive = true});
        program.makeFolder("Tree\\large.bmp");
        program.writeFile("Tree\\large.jpg", std::string(big.begin(), big.end()));
        program.makeFolder("Tree\\Sub");
        program.writeFile("Tree\\Sub\\broken.jpg", "not a jpeg");
        largeError = "Cannot create file \"" + winui::lowerAnsi(program.path("Tree\\large.bmp")) + "\". ";
    }
};

std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(ScanWorkers, OfTwoFailuresTheFirstInWalkOrderEndsTheScanWithItsText) {
    TwoFailures files;
    TForm1& form = files.program.start();
    form.StatusBar.setPanelText(0, L"before");
    const std::string error =
        errorOf([&] { LoadImageFolder(files.program.path("Tree"), form.FileList, form.StatusBar, false, 4); });
    EXPECT_EQ(error.substr(0, files.largeError.size()), files.largeError) << error;
    EXPECT_EQ(form.FileList.count(), 0);
    EXPECT_EQ(form.StatusBar.panelText(0), L"before");
}

TEST(ScanWorkers, AConversionAfterTwoFailuresRaisesTheOneFirstInWalkOrder) {
    TwoFailures files;
    core::MemoryBudget budget(256u << 20);
    DiskSpaceGuard disk;
    ConversionPool pool(2, false, budget, disk);
    // Named as the scan names them, so that the texts are the scan's.
    const auto add = [&](const std::string& jpeg) {
        return pool.add(files.program.path(jpeg), BmpPathFor(files.program.path(jpeg)));
    };
    const std::size_t large = add("Tree\\large.jpg");
    const std::size_t broken = add("Tree\\Sub\\broken.jpg");
    while (!pool.ended(broken)) Sleep(1);
    EXPECT_FALSE(pool.ended(large)) << "the large picture ended before the broken one: the case was not played";
    for (std::size_t number : {large, broken}) {
        const std::string error = errorOf([&] { pool.wait(number); });
        EXPECT_EQ(error.substr(0, files.largeError.size()), files.largeError) << number << ": " << error;
    }
}

}  // namespace
