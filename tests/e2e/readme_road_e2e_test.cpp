#include "loopback_servers.h"
#include "publisher_folder.h"
#include "readme_road.h"
#include "updater_run.h"

#include "core/release_keys.h"
#include "core/release_manifest.h"
#include "core/rollout.h"
#include "core/sha256.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// The README's publishing road, run as it stands there: its marked commands read from the
// README, the vendor's folders and addresses swapped for the test's own, publish.exe of this
// build for "publish", and after each block the built updater, configured with the root key
// alone, updating a program folder from nginx on loopback.
namespace {

namespace fs = std::filesystem;
namespace servers = loopback_servers;
using e2e::ReadmeBlock;
using e2e::ReadmeCommand;
using e2e::UpdaterFolder;
using e2e::UpdaterRun;

// A program's bytes: text-like, so that they compress, with its version in the middle, so
// that one release's program differs from the next in a few bytes.
std::string program(int version) {
    static const char* const words[] = {"update ", "mirror ", "release ", "patch ", "file ", "log "};
    std::string bytes;
    for (unsigned i = 0; bytes.size() < 200000; i = i * 1103515245u + 12345u) bytes += words[(i >> 16) % 6];
    bytes.replace(100000, 10, "version " + std::to_string(version) + " ");
    return bytes;
}

std::string hex(const std::string& bytes) { return core::sha256Hex(core::sha256(bytes)); }

// The release folders the README publishes, each the program at its version beside a data
// file and a nested folder that stay the same.
struct RoadRelease {
    const char* folder;
    int version;
};
const RoadRelease kReleases[] = {{"release-1.06", 1}, {"release-1.07", 2}, {"release-1.08", 3}, {"release-1.09", 4}};

std::map<std::string, std::string> releaseFiles(int version) {
    return {{"app.exe", program(version)},
            {"data.bin", e2e::noise(3000, 7)},
            {"Docs/Guide/readme.txt", "read me\r\n"}};
}

// The name and value of a "Name=value" line.
std::pair<std::string, std::string> setting(const std::string& line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return {line, ""};
    return {line.substr(0, equals), line.substr(equals + 1)};
}

class ReadmeRoad : public testing::Test {
protected:
    void SetUp() override {
        for (const RoadRelease& release : kReleases) {
            for (const auto& [path, bytes] : releaseFiles(release.version)) {
                std::ofstream(publisher_.prepare(fs::path(release.folder) / path), std::ios::binary) << bytes;
            }
        }
        fs::create_directories(publisher_.path() / "home");
        fs::create_directories(publisher_.path() / "offline");
    }

    // The README's commands of one block, each run with the test's places put in; what a
    // command's comment shows it printing names the real text in later commands.
    void runBlock(const ReadmeBlock& block) {
        for (const ReadmeCommand& command : block.commands) {
            ASSERT_FALSE(command.words.empty());
            ASSERT_EQ(command.words[0], "publish") << "the road holds publish commands only";
            std::vector<std::wstring> arguments;
            for (std::size_t at = 1; at < command.words.size(); ++at) arguments.push_back(placed(command.words[at]));
            const e2e::ConsoleRun run = publisher_.publish(arguments);
            ASSERT_EQ(run.exitCode, 0u) << block.name << ": " << run.output;
            if (!command.shownOutput.empty()) learnShown(command.shownOutput, run.output);
        }
    }

    // A word of the README with the test's folder or address in place of the vendor's.
    std::wstring placed(const std::string& word) const {
        if (const auto shown = shownToPrinted_.find(word); shown != shownToPrinted_.end())
            return winui::wideFromAnsi(shown->second);
        const std::pair<std::string, fs::path> folders[] = {
            {"/srv/muralis/served", served()}, {"/media/offline/", publisher_.path() / "offline"},
            {"~/", publisher_.path() / "home"}};
        for (const auto& [vendors, tests] : folders) {
            if (!word.starts_with(vendors)) continue;
            std::string rest = word.substr(vendors.size());
            if (rest.starts_with("/")) rest.erase(0, 1);
            return rest.empty() ? tests.wstring() : (tests / rest).wstring();
        }
        if (word == "https://updates.example.com/muralis/") return winui::wideFromAnsi(servers::mirrorUrl() + "muralis/");
        if (word.starts_with("/") || word.starts_with("~") || word.find("://") != std::string::npos)
            throw std::runtime_error("the README names a place the test does not put in: " + word);
        return winui::wideFromAnsi(word);
    }

    void learnShown(const std::string& shown, const std::string& output) {
        const std::string printed = output.substr(0, output.find_first_of("\r\n"));
        const auto [shownName, shownValue] = setting(shown);
        const auto [printedName, printedValue] = setting(printed);
        ASSERT_EQ(printedName, shownName) << "the README shows what the command prints: " << output;
        shownToPrinted_[shownValue] = printedValue;
        if (printedName == "RootKey") rootKeyLine_ = printed;
    }

    static fs::path served() { return servers::documentRoot() / "muralis"; }

    core::ReleaseManifest servedManifest() const {
        const core::ManifestParse parse = core::parseReleaseManifest(servers::servedFile("muralis/release.txt").value_or(""));
        if (!parse.manifest) throw std::runtime_error("no release manifest served");
        return *parse.manifest;
    }

    struct UpdaterEnd {
        std::wstring log;
        std::optional<DWORD> exitCode;
    };
    // One run of the updater in the program folder, configured with the main server and the
    // root key the README made, and nothing else.
    UpdaterEnd update() {
        folder_.writeConfig("ServerUrl=" + servers::nginxUrl() + "muralis/\r\nUpdateVisible=true\r\n" + rootKeyLine_ +
                            "\r\n");
        UpdaterRun run(folder_);
        EXPECT_TRUE(run.watchUntilExit(60000)) << run.logText();
        return {run.logText(), run.program().waitForExit(0)};
    }

    void expectInstalled(int version) const {
        for (const auto& [path, bytes] : releaseFiles(version)) EXPECT_EQ(folder_.read(path), bytes) << path;
    }

    // The keys version the updater walked to and installed a release under.
    void expectTrusted(core::KeysVersion version) const {
        const std::optional<core::KeysRecord> record = core::parseKeysRecord(folder_.read("TrustedKeys.txt").value_or(""));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->version, version);
        EXPECT_EQ(record->installed, version);
    }

    e2e::PublisherFolder publisher_;
    UpdaterFolder folder_;
    std::map<std::string, std::string> shownToPrinted_;
    std::string rootKeyLine_;
};

TEST_F(ReadmeRoad, EveryStepOfThePublishingRoadReachesTheUpdaterAsTheReadmeSays) {
    std::ifstream readme(e2e::committedReadme(), std::ios::binary);
    ASSERT_TRUE(readme) << e2e::committedReadme();
    const std::vector<ReadmeBlock> road = e2e::readmeRoad(std::string(std::istreambuf_iterator<char>(readme), {}));

    // What each step of the road must have done, checked right after its commands.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"keys",
         [&] {
             EXPECT_TRUE(rootKeyLine_.starts_with("RootKey=")) << rootKeyLine_;
             EXPECT_FALSE(fs::exists(served())) << "nothing served yet";
         }},
        {"first-release",
         [&] {
             const core::ReleaseManifest manifest = servedManifest();
             EXPECT_EQ(manifest.release, 1u);
             EXPECT_EQ(manifest.keysVersion, 1u);
             const UpdaterEnd end = update();
             EXPECT_NE(end.log.find(L"密钥文件验证成功,密钥版本:1"), std::wstring::npos) << end.log;
             EXPECT_NE(end.log.find(L"程序更新成功..."), std::wstring::npos) << end.log;
             EXPECT_EQ(end.exitCode, std::optional<DWORD>(0));
             expectInstalled(1);
             EXPECT_EQ(folder_.read("InstalledRelease.txt"), "1\r\n") << "taken as release 1";
             expectTrusted(1);
         }},
        {"next-release",
         [&] {
             const std::string patch = "/muralis/delta/" + hex(program(1)) + "-" + hex(program(2)) + ".patch";
             const UpdaterEnd end = update();
             EXPECT_NE(end.log.find(L"app.exe使用差异更新: "), std::wstring::npos) << end.log;
             const std::vector<std::string> fetched = servers::requestsHolding(patch);
             ASSERT_EQ(fetched.size(), 1u) << patch;
             EXPECT_NE(fetched[0].find(" 200 "), std::string::npos) << fetched[0];
             EXPECT_EQ(end.exitCode, std::optional<DWORD>(0));
             expectInstalled(2);
             EXPECT_EQ(folder_.read("InstalledRelease.txt"), "2\r\n");
         }},
        {"new-release-key",
         [&] {
             EXPECT_EQ(servedManifest().keysVersion, 2u);
             const UpdaterEnd end = update();
             EXPECT_NE(end.log.find(L"密钥文件验证成功,密钥版本:2"), std::wstring::npos) << end.log;
             EXPECT_EQ(end.exitCode, std::optional<DWORD>(0)) << end.log;
             expectInstalled(3);
             expectTrusted(2);
         }},
        {"staged-rollout",
         [&] {
             const core::ReleaseManifest manifest = servedManifest();
             EXPECT_EQ(manifest.rollout, std::optional<unsigned>(10));
             // A machine the draw leaves outside the first 10 %.
             core::MachineNumber outside = 1;
             while (core::rolloutTakes(outside, manifest)) ++outside;
             folder_.write("MachineNumber.txt", core::machineNumberText(outside) + "\r\n");
             const UpdaterEnd end = update();
             const std::wstring heldBack = L"发布版本" + std::to_wstring(manifest.release) + L"正在分批发布,本机稍后更新.";
             EXPECT_NE(end.log.find(heldBack), std::wstring::npos) << end.log;
             EXPECT_EQ(end.exitCode, std::optional<DWORD>(2));
             expectInstalled(3);
         }},
        {"rollout-widened",
         [&] {
             EXPECT_EQ(servedManifest().rollout.value_or(100), 100u);
             const UpdaterEnd end = update();
             EXPECT_NE(end.log.find(L"程序更新成功..."), std::wstring::npos) << end.log;
             EXPECT_EQ(end.exitCode, std::optional<DWORD>(0));
             expectInstalled(4);
         }},
    };

    std::vector<std::string> names;
    for (const ReadmeBlock& block : road) names.push_back(block.name);
    std::vector<std::string> expected;
    for (const auto& [name, check] : steps) expected.push_back(name);
    ASSERT_EQ(names, expected) << "the README's road, in its order";
    for (std::size_t at = 0; at < road.size(); ++at) {
        SCOPED_TRACE(road[at].name);
        runBlock(road[at]);
        if (HasFatalFailure()) return;
        steps[at].second();
        if (HasFatalFailure() || HasFailure()) return;
    }
}

}  // namespace
