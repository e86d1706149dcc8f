#include "program_fixture.h"

#include "wallchanger/function_module.h"

#include "winui/files.h"
#include "winui/handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <exception>
#include <string>
#include <thread>

namespace {

// A JPEG on a share whose connection breaks mid-read, played by a pipe: the writer sends
// the first half of a large baseline JPEG, waits until the BMP's temporary file exists
// (the header was decoded and the rows have begun), and closes its end, so the next read
// fails with ERROR_BROKEN_PIPE.
TEST(ConvertPictureFile, ReadFailingAmongTheRowsRaisesAFileReadErrorAndLeavesNoBmp) {
    testing_support::ProgramFixture program;
    const std::string bmpPath = program.path("broken.bmp");
    const std::string temporaryPath = bmpPath + "~";
    const std::string pipePath = "\\\\.\\pipe\\muralis_conversion_read_failure";
    const std::string jpeg = testing_support::jpegBytes(1200, 900);
    winui::KernelHandle pipe(
        CreateNamedPipeA(pipePath.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe);
    bool bmpCreated = false;
    bool twinWhileWriting = false;
    std::thread writer([&] {
        ConnectNamedPipe(pipe.get(), nullptr);
        DWORD written = 0;
        WriteFile(pipe.get(), jpeg.data(), static_cast<DWORD>(jpeg.size() / 2), &written, nullptr);
        FlushFileBuffers(pipe.get());  // returns once the reader has taken it all
        for (int wait = 0; wait < 500 && !bmpCreated; ++wait) {
            bmpCreated = winui::fileExists(temporaryPath);
            if (!bmpCreated) Sleep(10);
        }
        twinWhileWriting = winui::fileExists(bmpPath);
        pipe.reset();
    });
    std::string error;
    try {
        ConvertPictureFile(pipePath, bmpPath, false);
    } catch (const std::exception& e) {
        error = e.what();
    }
    writer.join();

    EXPECT_TRUE(bmpCreated) << "the read failed before the BMP was created";
    EXPECT_FALSE(twinWhileWriting) << "the BMP was written under the twin's name";
    const std::string expected = "Cannot read file \"" + pipePath + "\". ";
    EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    EXPECT_GT(error.size(), expected.size()) << "the system's message follows";
    EXPECT_FALSE(winui::fileExists(bmpPath)) << "a BMP stands under the twin's name";
    EXPECT_FALSE(winui::fileExists(temporaryPath)) << "the partly written BMP was left behind";
}

}  // namespace
