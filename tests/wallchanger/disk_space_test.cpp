// The scan on volumes that fill up. These tests run only through
// tests/support/with-small-volumes, which mounts the volumes for them (ctest's
// wallchanger_disk_tests).
#include "program_fixture.h"

#include "wallchanger/disk_space_guard.h"
#include "wallchanger/function_module.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::ProgramFixture;

constexpr std::uint64_t mebibyte = 1024 * 1024;

struct Space {
    std::uint64_t free;
    std::uint64_t total;
};

Space spaceOf(const std::string& folder) {
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    EXPECT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &available, &total, nullptr));
    return {available.QuadPart, total.QuadPart};
}

// A folder of its own on a volume mounted for the test, removed with what it holds.
class VolumeFolder {
public:
    VolumeFolder(const char* variable, const std::string& utf8Name) {
        char volume[MAX_PATH];
        const DWORD n = GetEnvironmentVariableA(variable, volume, sizeof volume);
        if (n == 0 || n >= sizeof volume) {
            ADD_FAILURE() << variable << " is not set: run through tests/support/with-small-volumes";
            return;
        }
        path_ = std::string(volume, n) + "\\" + winui::ansiFromUtf8(utf8Name) + "\\";
        std::filesystem::create_directories(winui::wideFromAnsi(path_));
    }
    ~VolumeFolder() {
        if (!path_.empty()) std::filesystem::remove_all(winui::wideFromAnsi(path_));
    }
    VolumeFolder(const VolumeFolder&) = delete;
    VolumeFolder& operator=(const VolumeFolder&) = delete;

    bool ready() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string path(const std::string& relative) const { return path_ + relative; }

    void write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path file(winui::wideFromAnsi(path(relative)));
        std::filesystem::create_directories(file.parent_path());
        winui::writeFileBytes(path(relative), bytes);
    }

    // Takes room with a file of real bytes (a hole would take none) until about `free`
    // bytes are left on the volume, and tells what is left.
    std::uint64_t leaveFree(std::uint64_t free) const {
        const std::uint64_t now = spaceOf(path_).free;
        EXPECT_GT(now, free) << "the volume is fuller than the test needs";
        winui::KernelHandle filler(CreateFileA(path("filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        const std::string block(mebibyte, 'f');
        for (std::uint64_t left = now - free; left > 0;) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(left, block.size()));
            DWORD written = 0;
            if (!WriteFile(filler.get(), block.data(), chunk, &written, nullptr) || written != chunk) {
                ADD_FAILURE() << "the filler could not be written";
                break;
            }
            left -= chunk;
        }
        filler.reset();
        return spaceOf(path_).free;
    }

private:
    std::string path_;
};

std::optional<std::string> errorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::nullopt;
}

// A 2000 x 1500 picture: its twin takes 9,000,054 bytes, shown as 9 MB.
constexpr std::uint64_t kTwinBytes = 54 + 2000 * 3 * 1500;

// Three pictures one under the other, so the walk meets them in this order: the first two
// twins fit, the third would leave less than 5 % of the volume free, though it would fit.
TEST(SmallVolume, ScanStopsBeforeATwinThatWouldLeaveTooLittleFree) {
    ProgramFixture program;
    TForm1& form = program.start();
    VolumeFolder photos("TEST_SMALL_VOLUME", "照片");
    ASSERT_TRUE(photos.ready());
    const std::string jpeg = testing_support::jpegBytes(2000, 1500);
    for (const char* name : {"a.jpg", "Sub\\b.jpg", "Sub\\Deeper\\c.jpg"}) photos.write(name, jpeg);
    const std::uint64_t reserve = spaceOf(photos.path()).total / 20;
    ASSERT_LT(reserve, kTwinBytes) << "the third twin must fit the volume for the case to show the reserve";
    photos.leaveFree(3 * kTwinBytes + reserve / 2);

    const std::optional<std::string> error = errorOf([&] {
        LoadImageFolder(photos.path(), form.FileList, form.StatusBar, false, 1);
    });
    const std::uint64_t freeAfter = spaceOf(photos.path()).free;
    ASSERT_TRUE(error) << "the scan ended without an error";
    EXPECT_EQ(*error, "磁盘空间不足: " + winui::utf8FromAnsi(photos.path("Sub\\Deeper")) + " 需要 9 MB, 仅剩 " +
                          std::to_string(freeAfter / mebibyte) + " MB.");
    EXPECT_LT(freeAfter, kTwinBytes + reserve) << "the refused twin would have left less than the reserve";
    EXPECT_GT(freeAfter, kTwinBytes) << "the refused twin would have fitted";
    const std::vector<std::string> twins{BmpPathFor(photos.path("a.jpg")), BmpPathFor(photos.path("Sub\\b.jpg"))};
    EXPECT_EQ(form.FileList.items(), twins) << "what was listed before the refusal stays";
    for (const std::string& twin : twins) EXPECT_TRUE(winui::fileExists(twin)) << twin;
    const std::string refused = BmpPathFor(photos.path("Sub\\Deeper\\c.jpg"));
    EXPECT_FALSE(winui::fileExists(refused));
    EXPECT_FALSE(winui::fileExists(refused + "~")) << "the refused conversion began writing";
}

// Two workers asking for the last room at once: the second sees the first's claim as taken.
TEST(SmallVolume, TwinsBeingWrittenHoldTheirRoom) {
    VolumeFolder folder("TEST_SMALL_VOLUME", "claims");
    ASSERT_TRUE(folder.ready());
    const std::uint64_t reserve = spaceOf(folder.path()).total / 20;
    const std::uint64_t twin = 8 * mebibyte;
    const std::uint64_t free = folder.leaveFree(twin + twin / 2 + reserve);
    DiskSpaceGuard guard;
    {
        const DiskSpaceGuard::Claim first = guard.claim(folder.path(), twin);
        const std::optional<std::string> error = errorOf([&] { guard.claim(folder.path(), twin); });
        ASSERT_TRUE(error) << "both twins were let in";
        EXPECT_EQ(*error, "磁盘空间不足: " + winui::utf8FromAnsi(folder.path().substr(0, folder.path().size() - 1)) +
                              " 需要 8 MB, 仅剩 " + std::to_string((free - twin) / mebibyte) + " MB.");
    }
    EXPECT_FALSE(errorOf([&] { guard.claim(folder.path(), twin); })) << "the first claim's room came back";
}

// The room kept free is 5 % of the volume up to 1 GiB: the large volume's 5 % is 2 GiB.
TEST(SmallVolume, TheRoomKeptFreeIsTheLesserOf1GiBAnd5Percent) {
    struct Case {
        const char* volume;
        std::function<std::uint64_t(std::uint64_t total)> reserve;
    };
    const Case cases[] = {
        {"TEST_SMALL_VOLUME", [](std::uint64_t total) { return total / 20; }},
        {"TEST_LARGE_VOLUME", [](std::uint64_t) { return 1024 * mebibyte; }},
    };
    for (const Case& c : cases) {
        VolumeFolder folder(c.volume, "reserve");
        ASSERT_TRUE(folder.ready());
        const Space space = spaceOf(folder.path());
        const std::uint64_t room = space.free - c.reserve(space.total);
        DiskSpaceGuard guard;
        EXPECT_FALSE(errorOf([&] { guard.claim(folder.path(), room - 64 * 1024); })) << c.volume;
        EXPECT_TRUE(errorOf([&] { guard.claim(folder.path(), room + 64 * 1024); })) << c.volume;
    }
}

// A write the volume cannot take names the system's reason, on every try: Wine takes part
// of a write and reports success, Windows refuses it whole, and the second write of either
// way fails with the reason.
TEST(SmallVolume, AWriteThatRunsOutOfRoomNamesTheSystemsReason) {
    VolumeFolder folder("TEST_SMALL_VOLUME", "full");
    ASSERT_TRUE(folder.ready());
    const std::string jpeg = testing_support::jpegBytes(2000, 1500);
    folder.write("big.jpg", jpeg);
    folder.leaveFree(4 * mebibyte);
    struct Writer {
        const char* name;
        std::string target;
        std::function<void()> write;
    };
    const Writer writers[] = {
        {"conversion", BmpPathFor(folder.path("big.jpg")),
         [&] { ConvertPictureFile(folder.path("big.jpg"), BmpPathFor(folder.path("big.jpg")), false); }},
        {"whole file", folder.path("whole.bin"),
         [&] { winui::writeFileBytes(folder.path("whole.bin"), std::string(12 * mebibyte, 'w')); }},
    };
    for (const Writer& writer : writers) {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                writer.write();
                ADD_FAILURE() << writer.name << ": the write fitted";
            } catch (const winui::FileError& e) {
                EXPECT_EQ(e.code(), static_cast<unsigned long>(ERROR_DISK_FULL)) << writer.name << " " << attempt;
                EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + winui::utf8FromAnsi(writer.target) +
                                                     "\". " + winui::systemMessage(ERROR_DISK_FULL))
                    << writer.name << " " << attempt;
            }
            DeleteFileA(folder.path("whole.bin").c_str());
        }
    }
    EXPECT_FALSE(winui::fileExists(BmpPathFor(folder.path("big.jpg"))));
    EXPECT_FALSE(winui::fileExists(BmpPathFor(folder.path("big.jpg")) + "~")) << "a partial twin was left";
}

}  // namespace
