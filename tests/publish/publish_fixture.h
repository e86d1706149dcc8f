#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace publish_test {

namespace fs = std::filesystem;

// A fresh temporary folder for one test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

Outcome publish(const std::vector<std::string>& arguments);

// The committed test key: its seed is the bytes 0 to 31, so its signatures are fixed. This
// is a copy made for the run, readable by its owner alone as publish demands (a checkout
// leaves the committed file readable by all).
extern const std::string testKey;
// XDG_DATA_HOME for the whole test program: a temporary folder of its own.
extern const fs::path dataFolder;
inline const std::string testPublicKey = "A6EHv/POEL4dcN0Y50vAmWfk1jCbpQ1fHdyGZBJVMbg=";

void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);
// The names (as bytes) of everything directly in a folder.
std::set<std::string> namesIn(const fs::path& folder);

// A small release: files at the top and two levels down, a size above a thousand, a name
// in Chinese with a full-width capital (UTF-8 on disk).
void writeSmallRelease(const fs::path& folder);

// publish release FOLDER OUT with the test key and two loopback mirrors.
Outcome release(const fs::path& folder, const fs::path& out);

}  // namespace publish_test
