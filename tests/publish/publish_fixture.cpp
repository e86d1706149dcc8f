/*
 * Runs the publish command in process for the tests, catching its status and both output streams,
 * and gives them temporary folders and byte-exact file access. The key copy and the data folder
 * are set up while the program's constants are initialised, and their folders last until it exits.
 */
#include "publish_fixture.h"

#include "publish/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace publish_test {

TempFolder::TempFolder() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real path.
    std::string pattern = (fs::temp_directory_path() / "muralis-publish.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload reports failure without throwing; a filesystem error thrown from a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

std::string ownerOnlyCopyOfTestKey() {
    // Static, so that the folder outlives this call. A plain local would delete the copy on return
    // and leave testKey naming a missing file.
    static const TempFolder folder;
    const fs::path copy = folder.path() / "test.key";
    fs::copy_file(PUBLISH_TEST_KEY, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    return copy.string();
}

}  // namespace

const std::string testKey = ownerOnlyCopyOfTestKey();

namespace {

// The history goes to the user's data folder unless a release names one: the tests' own,
// never the data folder of whoever runs them.
fs::path testDataFolder() {
    static const TempFolder folder;
    // The final 1 replaces a value already set in the environment.
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    return folder.path();
}

}  // namespace

const fs::path dataFolder = testDataFolder();

Outcome publish(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    run.status = publish::runPublish(arguments, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A missing file gives a marker text instead of an exception, so a failed comparison shows the
    // path.
    if (!file) return "<missing " + path.string() + ">";
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

void writeSmallRelease(const fs::path& folder) {
    writeFile(folder / "Main.exe", std::string(1234, 'x'));
    writeFile(folder / "Docs" / "ReadMe.txt", "Muralis 1.06\r\n");
    writeFile(folder / "Skins" / "Blue" / "Skin.BMP", "BM skin");
    writeFile(folder / "说明Ａ.txt", "说明");
}

Outcome release(const fs::path& folder, const fs::path& out) {
    return publish({"release", folder.string(), out.string(), "--key", testKey, "--mirror", "http://127.0.0.2/files/",
                    "http://127.0.0.3:8080/muralis/"});
}

}  // namespace publish_test
