/*
 * Gives each updater test its own folder and runs the updater's window on it with fake services. A
 * test writes its files first and then calls a start method, which opens the run, creates the form
 * and lets the application decide whether to show it. Dialog records, the show-main-form flag, the
 * application window and the message queue outlive a fixture, so the constructor and destructor
 * reset them between tests.
 */
#include "updater_fixture.h"

#include "update/run_log.h"
#include "winui/application.h"
#include "winui/files.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace testing_support {

namespace {

// Takes a folder with its trailing backslash, which is cut off. The shell reads pFrom as a list of
// names closed by an extra null, hence the two nulls. The result is not looked at, so a folder
// that does not exist is no error.
void removeTree(const std::string& folder) {
    std::string from = folder.substr(0, folder.size() - 1) + std::string(2, '\0');
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationA(&op);
}

}  // namespace

UpdaterFixture::UpdaterFixture() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int serial = 0;
    // The process id keeps parallel test programs apart and the serial keeps fixtures within one
    // program apart.
    folder_ = std::string(temp) + "update_test_" + std::to_string(GetCurrentProcessId()) + "_" +
              std::to_string(++serial) + "\\";
    // Process ids come round again, so an earlier program may have left a folder of this name.
    removeTree(folder_);
    CreateDirectoryA(folder_.c_str(), nullptr);
    dialogs().clear();
    winui::Application::instance().setShowMainForm(true);
    // A start hidden in the tray marks the application's window as a tool window; the window lives
    // on, so the mark would carry over into the next test.
    HWND appWindow = winui::Application::instance().handle();
    SetWindowLongA(appWindow, GWL_EXSTYLE, GetWindowLongA(appWindow, GWL_EXSTYLE) & ~WS_EX_TOOLWINDOW);
}

UpdaterFixture::~UpdaterFixture() {
    form_.reset();
    MSG msg;
    // A WM_QUIT left in the thread's queue would end the next message loop at once.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    removeTree(folder_);
    EXPECT_EQ(dialogs().errors(), std::vector<std::wstring>{}) << "an error escaped a handler of the updater";
}

void UpdaterFixture::writeConfig(const std::string& keyLines) const {
    writeFile("UpdateConFig.ini", "[SoftSetInfo]\r\n" + keyLines);
}

void UpdaterFixture::writeStandardConfig(const std::string& extraLines) const {
    writeConfig(std::string("ServerUrl=") + kMainServer +
                "\r\nServerUrlFileName=ServerUrl.txt\r\nUpdateFileList=UpdateList.txt\r\n" + extraLines);
}

void UpdaterFixture::writeFile(const std::string& relative, const std::string& bytes) const {
    winui::writeFileBytes(path(relative), bytes);
}

std::optional<std::string> UpdaterFixture::readFile(const std::string& relative) const {
    // Nothing for a missing file, so a test can tell it from an empty one.
    if (!winui::fileExists(path(relative))) return std::nullopt;
    return winui::readFileBytes(path(relative));
}

void UpdaterFixture::makeFolder(const std::string& relative) const { CreateDirectoryA(path(relative).c_str(), nullptr); }

TForm1& UpdaterFixture::start() {
    RunLog(folder_).opening();
    // The new form is built before the old one is let go, so a test that starts again calls
    // destroyForm() first.
    form_ = std::make_unique<TForm1>(folder_, services);
    winui::Application::instance().showMainFormAtStart();
    return *form_;
}

TForm1& UpdaterFixture::startAfterRecovery() {
    // Asked in a statement of its own, because C++ does not fix the order in which the arguments
    // below are evaluated.
    const bool watchInterrupted = InstallWatchInterrupted(folder_);
    form_ = std::make_unique<TForm1>(folder_, services, OpenRun(folder_), watchInterrupted);
    winui::Application::instance().showMainFormAtStart();
    return *form_;
}

std::string todayQuery() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char digits[16];
    wsprintfA(digits, "?%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return digits;
}

TForm1& UpdaterFixture::startAndRunChain() {
    TForm1& form = start();
    virtualClock().advance(3000);
    return form;
}

}  // namespace testing_support
