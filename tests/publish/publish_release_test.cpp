#include "publish_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using namespace publish_test;

// The expected files, made apart from the tool: hashes by sha256sum, names by iconv, the
// signatures by OpenSSL's Ed25519 with the test key's seed.
const std::string expectedList =
    "ReadMe.txt|14|Docs\\|48baafe070cb9700ede3e4715d26a681be7aa819bb98d02cbdc44159fea80af6\r\n"
    "Main.exe|1,234||0be279b0410c665f298717233b46e9d013c0d2a2f5a261a2ec1effe62b7e2627\r\n"
    "Skin.BMP|7|Skins\\Blue\\|e29c51853eb4daf8e45cd0da640785bfb7f28c9965072c85331967e9fb9d0d30\r\n"
    "\xCB\xB5\xC3\xF7\xA3\xC1.txt|6||4262c45dc797bb0cd5008331ef25b684413859f55b73c71fb4e2c01b645dbbb7\r\n";
const std::string expectedListSig =
    "A5pGxwvvi9DPz1d0+B6p7TJ8u/nvTVq5pRdHNPiZlFkuAhIHy8WTKAcyfUS0C7p//iS9fEQe2/RPZTpFNNgHBQ==\r\n";
const std::string expectedMirrors = "http://127.0.0.2/files/\r\nhttp://127.0.0.3:8080/muralis/\r\n";
const std::string expectedMirrorsSig =
    "Mubl9TMo2qN4mbwpO/oY5ZT75DTyjqwah/kIzAaG5dZw2OUqrOPmHwAnF1hBe6tbZL9y/r7DawdxSmNfs07lBw==\r\n";
// "说明ａ.txt" in code page 936: the full-width capital lowered, as the updater lowers it.
const std::string chineseServedName = "\xCB\xB5\xC3\xF7\xA3\xE1.txt";

TEST(PublishRelease, WritesTheServedFolderByteForByte) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    const Outcome run = release(temp.path() / "release", temp.path() / "out");
    ASSERT_EQ(run.status, 0) << run.err;

    const fs::path out = temp.path() / "out";
    EXPECT_EQ(namesIn(out), (std::set<std::string>{"main.exe", "readme.txt", "skin.bmp", chineseServedName,
                                                   "updatelist.txt", "updatelist.txt.sig", "serverurl.txt",
                                                   "serverurl.txt.sig", "release.txt", "release.txt.sig", "delta",
                                                   "patchlist.txt", "patchlist.txt.sig"}));
    EXPECT_EQ(readFile(out / "updatelist.txt"), expectedList);
    EXPECT_EQ(readFile(out / "updatelist.txt.sig"), expectedListSig);
    EXPECT_EQ(readFile(out / "serverurl.txt"), expectedMirrors);
    EXPECT_EQ(readFile(out / "serverurl.txt.sig"), expectedMirrorsSig);
    EXPECT_EQ(readFile(out / "main.exe"), std::string(1234, 'x'));
    EXPECT_EQ(readFile(out / "skin.bmp"), "BM skin");
    EXPECT_EQ(readFile(out / chineseServedName), "说明");
}

TEST(PublishRelease, ReplacesAnEarlierReleaseWhole) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    ASSERT_EQ(release(temp.path() / "release", temp.path() / "out").status, 0);
    fs::remove(temp.path() / "release" / "Main.exe");
    writeFile(temp.path() / "release" / "Skins" / "Blue" / "Skin.BMP", "BM skin, version 2");

    const Outcome run = release(temp.path() / "release", temp.path() / "out/");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(temp.path() / "out" / "main.exe")) << "a file gone from the release is gone";
    EXPECT_EQ(readFile(temp.path() / "out" / "skin.bmp"), "BM skin, version 2");
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"release", "out"}))
        << "nothing left beside it, the history neither";
}

struct Refusal {
    const char* what;
    std::function<void(const fs::path&)> makeRelease;
    std::vector<std::string> mirrors;
    std::string message;  // a part of the error output
};

const std::vector<std::string> goodMirrors = {"http://127.0.0.2/files/"};

const Refusal refusals[] = {
    {"one lower-case name in two folders",
     [](const fs::path& r) {
         writeFile(r / "a" / "Readme.TXT", "1");
         writeFile(r / "b" / "readme.txt", "2");
     },
     goodMirrors, "b/readme.txt: its lower-case name is that of a/Readme.TXT"},
    {"one lower-case name twice in a folder",
     [](const fs::path& r) {
         writeFile(r / "X.dll", "1");
         writeFile(r / "x.dll", "2");
     },
     goodMirrors, "x.dll: its lower-case name is that of X.dll"},
    {"a file named as a list", [](const fs::path& r) { writeFile(r / "sub" / "UpdateList.txt", "1"); },
     goodMirrors, "sub/UpdateList.txt: its lower-case name is that of the update list"},
    {"a \"|\" in a name", [](const fs::path& r) { writeFile(r / "a|b.txt", "1"); }, goodMirrors,
     "a|b.txt: its name holds a \"|\""},
    {"a \"|\" in a folder", [](const fs::path& r) { writeFile(r / "x|y" / "a.txt", "1"); }, goodMirrors,
     "x|y/a.txt: its folder \"x|y\" holds a \"|\""},
    {"a name outside code page 936", [](const fs::path& r) { writeFile(r / "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt", "1"); }, goodMirrors,
     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt: its name has characters outside code page 936"},
    {"a folder outside code page 936", [](const fs::path& r) { writeFile(r / "\xF0\x9F\x98\x80" / "a.txt", "1"); },
     goodMirrors, "its folder \"\xF0\x9F\x98\x80\" has characters outside code page 936"},
    {"a name the updater refuses", [](const fs::path& r) { writeFile(r / "c:d.txt", "1"); }, goodMirrors,
     "c:d.txt: the updater would refuse its line"},
    {"a folder the updater refuses", [](const fs::path& r) { writeFile(r / "..." / "a.txt", "1"); }, goodMirrors,
     ".../a.txt: the updater would refuse its line"},
    {"a device name", [](const fs::path& r) { writeFile(r / "COM1.txt", "1"); }, goodMirrors,
     "COM1.txt: the updater would refuse its line: 文件名或文件夹名是设备名"},
    {"a device name as a folder", [](const fs::path& r) { writeFile(r / "sub" / "nul" / "a.txt", "1"); }, goodMirrors,
     "sub/nul/a.txt: the updater would refuse its line: 文件名或文件夹名是设备名"},
    {"a name no file can have", [](const fs::path& r) { writeFile(r / "why?.txt", "1"); }, goodMirrors,
     "why?.txt: the updater would refuse its line: 文件名或文件夹名含有"},
    {"a name the URL would cut", [](const fs::path& r) { writeFile(r / "a#b.txt", "1"); }, goodMirrors,
     "a#b.txt: the updater would refuse its line: 文件名或文件夹名含有"},
    {"a folder with a percent sign", [](const fs::path& r) { writeFile(r / "50%" / "a.txt", "1"); }, goodMirrors,
     "50%/a.txt: the updater would refuse its line: 文件名或文件夹名含有"},
    {"a folder named as the download folder", [](const fs::path& r) { writeFile(r / "Update" / "a.txt", "1"); },
     goodMirrors, "Update/a.txt: the updater would refuse its line: 目标位于升级程序的下载文件夹Update"},
    {"the updater itself", [](const fs::path& r) { writeFile(r / "Update.EXE", "1"); }, goodMirrors,
     "Update.EXE: its name is that of the updater's own \"update.exe\""},
    {"the updater's configuration", [](const fs::path& r) { writeFile(r / "updateconfig.ini", "1"); }, goodMirrors,
     "updateconfig.ini: its name is that of the updater's own \"UpdateConFig.ini\""},
    {"the self-replacement script", [](const fs::path& r) { writeFile(r / "UP_UPDATE.BAT", "1"); }, goodMirrors,
     "UP_UPDATE.BAT: its name is that of the updater's own \"Up_Update.bat\""},
    {"the clean-up script", [](const fs::path& r) { writeFile(r / "deltempfile.bat", "1"); }, goodMirrors,
     "deltempfile.bat: its name is that of the updater's own \"DelTempFile.bat\""},
    {"the restart script", [](const fs::path& r) { writeFile(r / "runme.bat.", "1"); }, goodMirrors,
     "runme.bat.: its name is that of the updater's own \"RunMe.bat\""},
    {"the updater's log", [](const fs::path& r) { writeFile(r / "Update.Log", "1"); }, goodMirrors,
     "Update.Log: its name is that of the updater's own \"update.log\""},
    {"a folder named as the updater's log", [](const fs::path& r) { writeFile(r / "update.log" / "a.txt", "1"); },
     goodMirrors, "update.log/a.txt: the updater would refuse its line: 目标是升级程序自己的文件(如UpdateConFig.ini、InstalledRelease.txt)"},
    {"the release manifest", [](const fs::path& r) { writeFile(r / "Release.TXT", "1"); }, goodMirrors,
     "Release.TXT: its name is that of the updater's own \"release.txt\""},
    {"the release manifest below the top", [](const fs::path& r) { writeFile(r / "docs" / "release.txt", "1"); },
     goodMirrors, "docs/release.txt: its lower-case name is that of the release manifest in the one flat served folder"},
    {"the manifest's signature below the top",
     [](const fs::path& r) { writeFile(r / "docs" / "RELEASE.txt.sig", "1"); }, goodMirrors,
     "docs/RELEASE.txt.sig: its lower-case name is that of the release manifest's signature"},
    {"the release record", [](const fs::path& r) { writeFile(r / "installedrelease.txt ", "3"); }, goodMirrors,
     "installedrelease.txt : its name is that of the updater's own \"InstalledRelease.txt\""},
    {"the updater's next copy", [](const fs::path& r) { writeFile(r / "Update.New", "1"); }, goodMirrors,
     "Update.New: its name is that of the updater's own \"update.new\""},
    {"a keys file", [](const fs::path& r) { writeFile(r / "docs" / "Keys.2.TXT", "1"); }, goodMirrors,
     "docs/Keys.2.TXT: its lower-case name is that of a keys file in the one flat served folder"},
    {"the keys file's signature", [](const fs::path& r) { writeFile(r / "keys.txt.sig", "1"); }, goodMirrors,
     "keys.txt.sig: its lower-case name is that of a keys file in the one flat served folder"},
    {"a file named as the download folder", [](const fs::path& r) { writeFile(r / "UPDATE", "1"); }, goodMirrors,
     "UPDATE: its name is that of the updater's own \"Update\""},
    {"the updater's record of installed files", [](const fs::path& r) { writeFile(r / "installedfiles.TXT", "1"); },
     goodMirrors, "installedfiles.TXT: its name is that of the updater's own \"InstalledFiles.txt\""},
    {"the updater's record of refused releases", [](const fs::path& r) { writeFile(r / "RefusedReleases.txt", "1"); },
     goodMirrors, "RefusedReleases.txt: its name is that of the updater's own \"RefusedReleases.txt\""},
    {"a folder named as an updater's record", [](const fs::path& r) { writeFile(r / "InstalledFiles.txt" / "a.txt", "1"); },
     goodMirrors, "InstalledFiles.txt/a.txt: the updater would refuse its line: 目标是升级程序自己的文件(如UpdateConFig.ini、InstalledRelease.txt)"},
    {"a short name that stands for the configuration", [](const fs::path& r) { writeFile(r / "UPDA~XLK.INI", "1"); },
     goodMirrors, "UPDA~XLK.INI: the updater would refuse its line: 目标是含~的8.3短文件名"},
    {"a short name as a folder", [](const fs::path& r) { writeFile(r / "inst~1" / "a.txt", "1"); }, goodMirrors,
     "inst~1/a.txt: the updater would refuse its line: 目标是含~的8.3短文件名"},
    {"an empty release", [](const fs::path& r) { fs::create_directories(r / "empty" / "folders"); }, goodMirrors,
     "holds no file"},
    {"no mirror", [](const fs::path& r) { writeFile(r / "a.txt", "1"); }, {}, "no mirror"},
    {"a mirror not over http", [](const fs::path& r) { writeFile(r / "a.txt", "1"); },
     {"http://127.0.0.2/files/", "ftp://127.0.0.2/files/"},
     "\"ftp://127.0.0.2/files/\" does not start with \"http://\" or \"https://\""},
    {"a scheme in capitals", [](const fs::path& r) { writeFile(r / "a.txt", "1"); }, {"HTTPS://127.0.0.2/files/"},
     "\"HTTPS://127.0.0.2/files/\" does not start with"},
    {"an https mirror without a host", [](const fs::path& r) { writeFile(r / "a.txt", "1"); }, {"https:///files/"},
     "names no host"},
    {"a mirror without its final slash", [](const fs::path& r) { writeFile(r / "a.txt", "1"); },
     {"http://127.0.0.2/files"}, "\"http://127.0.0.2/files\" does not end with \"/\""},
    {"a mirror without a host", [](const fs::path& r) { writeFile(r / "a.txt", "1"); }, {"http:///files/"},
     "names no host"},
    {"a mirror with a blank", [](const fs::path& r) { writeFile(r / "a.txt", "1"); }, {"http://127.0.0.2/my files/"},
     "holds a blank"},
};

TEST(PublishRelease, RefusesWhatTheFormatCannotCarryAndLeavesTheOutputAsItWas) {
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        TempFolder temp;
        fs::create_directories(temp.path() / "release");
        refusal.makeRelease(temp.path() / "release");
        writeFile(temp.path() / "out" / "updatelist.txt", "the earlier release");
        std::vector<std::string> arguments = {"release", (temp.path() / "release").string(),
                                              (temp.path() / "out").string(), "--key", testKey};
        if (!refusal.mirrors.empty()) arguments.push_back("--mirror");
        arguments.insert(arguments.end(), refusal.mirrors.begin(), refusal.mirrors.end());

        const Outcome run = publish(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
        EXPECT_EQ(namesIn(temp.path() / "out"), std::set<std::string>{"updatelist.txt"});
        EXPECT_EQ(readFile(temp.path() / "out" / "updatelist.txt"), "the earlier release");
        EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"release", "out"}));
    }
}

// Only the top level holds the updater: its names are plain names in a folder, and the
// updater itself is shipped as "update.rar".
TEST(PublishRelease, TakesTheUpdatersNamesBelowTheTopLevel) {
    TempFolder temp;
    const fs::path r = temp.path() / "release";
    writeFile(r / "update.rar", "new updater");
    writeFile(r / "tools" / "update.exe", "a tool");
    writeFile(r / "tools" / "RunMe.bat", "a script");
    writeFile(r / "tools" / "update.log", "a tool's log");
    writeFile(r / "skins" / "Update" / "a.bmp", "BM");
    writeFile(r / "console.txt", "not a device");
    const Outcome run = release(r, temp.path() / "out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(namesIn(temp.path() / "out"),
              (std::set<std::string>{"update.rar", "update.exe", "runme.bat", "update.log", "a.bmp", "console.txt",
                                     "updatelist.txt",
                                     "updatelist.txt.sig", "serverurl.txt", "serverurl.txt.sig", "release.txt",
                                     "release.txt.sig"}));
}

TEST(PublishRelease, WritesHttpsMirrorsAsGiven) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    const Outcome run = publish({"release", (temp.path() / "release").string(), (temp.path() / "out").string(),
                                 "--key", testKey, "--mirror", "https://localhost:8443/files/",
                                 "https://mirror.example/", "http://127.0.0.2/"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(temp.path() / "out" / "serverurl.txt"),
              "https://localhost:8443/files/\r\nhttps://mirror.example/\r\nhttp://127.0.0.2/\r\n");
}

TEST(PublishRelease, RefusesAnOutputFolderInsideTheRelease) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    const Outcome run = release(temp.path() / "release", temp.path() / "release" / "served");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("inside the release folder"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(temp.path() / "release" / "served"));
}

TEST(PublishRelease, RefusesAKeyFileThatHoldsNoKey) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    writeFile(temp.path() / "bad.key", "A6EHv/POEL4dcN0Y50vAmWfk1jCbpQ1fHdyGZBJVMbg\n");
    const Outcome run = publish({"release", (temp.path() / "release").string(), (temp.path() / "out").string(), "--key",
                             (temp.path() / "bad.key").string(), "--mirror", "http://127.0.0.2/"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is not a key file"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(temp.path() / "out"));
}

// Every file and folder under a folder, with the bytes of each file.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        tree[relative] = entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
    }
    return tree;
}

// Runs with another working folder, and goes back to the one before.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

// publish release of the temporary folder's release into `out` there, with its key.
void publishInto(const fs::path& temp, const std::string& out) {
    const Outcome run = publish({"release", (temp / "release").string(), (temp / out).string(), "--key",
                                 (temp / "publisher.key").string(), "--mirror", "http://127.0.0.2/"});
    ASSERT_EQ(run.status, 0) << run.err;
}

// The output folder is replaced whole: only one that an earlier run of publish wrote, or an
// empty one, may be. Nothing anywhere changes when it is refused.
TEST(PublishRelease, RefusesAnOutputFolderItWouldLoseFilesOf) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;  // in the temporary folder, beside release/ and the key
        std::string out;                            // relative to the temporary folder
        std::string message;
    } cases[] = {
        {"the folder of the release and the key, as \".\"", [](const fs::path&) {}, ".", "holds the release folder"},
        {"the folder of the release, written out", [](const fs::path&) {}, "./", "holds the release folder"},
        {"a folder holding the key",
         [](const fs::path& t) {
             fs::create_directory(t / "keys");
             fs::rename(t / "publisher.key", t / "keys" / "publisher.key");
         },
         "keys", "holds the key file"},
        {"a folder of other files", [](const fs::path& t) { writeFile(t / "docs" / "letter.txt", "keep me"); }, "docs",
         "is no served folder of publish (it has no updatelist.txt)"},
        {"a served folder without its manifest's signature",
         [](const fs::path& t) {
             ASSERT_EQ(publish({"release", (t / "release").string(), (t / "served").string(), "--key",
                                (t / "publisher.key").string(), "--mirror", "http://127.0.0.2/"})
                           .status,
                       0);
             fs::remove(t / "served" / "release.txt.sig");
         },
         "served", "it has no release.txt.sig"},
        {"a file", [](const fs::path& t) { writeFile(t / "notes.txt", "notes"); }, "notes.txt", "is not a folder"},
        // Deleting the old folder must not reach through a link, and a key the server handed
        // out must not vanish unnoticed.
        {"a served folder holding a link to a folder outside",
         [](const fs::path& t) {
             publishInto(t, "served");
             writeFile(t / "thesis" / "chapter1.txt", "years of work");
             fs::create_directory_symlink("../thesis", t / "served" / "delta" / "album");
         },
         "served", "delta/album: a symbolic link or junction"},
        {"a served folder holding a link to a file",
         [](const fs::path& t) {
             publishInto(t, "served");
             fs::create_symlink("../notes.txt", t / "served" / "notes");
         },
         "served", "notes: a symbolic link or junction"},
        {"a served folder holding a key file",
         [](const fs::path& t) {
             publishInto(t, "served");
             fs::copy_file(t / "publisher.key", t / "served" / "delta" / "old.key");
         },
         "served", "delta/old.key: a key file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        writeSmallRelease(temp.path() / "release");
        fs::copy_file(testKey, temp.path() / "publisher.key");
        writeFile(temp.path() / "notes.txt", "notes");
        c.make(temp.path());
        const fs::path keyFile =
            fs::exists(temp.path() / "publisher.key") ? temp.path() / "publisher.key" : temp.path() / "keys" / "publisher.key";
        const std::map<std::string, std::string> before = treeOf(temp.path());

        const InFolder inTemp(temp.path());
        const Outcome run =
            publish({"release", "release", c.out, "--key", keyFile.string(), "--mirror", "http://127.0.0.2/"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(treeOf(temp.path()), before);
    }
}

TEST(PublishRelease, TakesAnEmptyOutputFolder) {
    TempFolder temp;
    writeSmallRelease(temp.path() / "release");
    fs::create_directory(temp.path() / "out");
    const Outcome run = release(temp.path() / "release", temp.path() / "out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(temp.path() / "out" / "updatelist.txt"), expectedList);
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"release", "out"}));
}

}  // namespace
