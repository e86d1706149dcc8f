/*
 * Gives each test its own program folder and a known starting state in the real registry and the
 * shared application object. The constructor saves the values it is about to disturb before
 * changing them, and the destructor destroys the form and then writes them back. In between, a
 * test fills the folder through the file helpers, calls start() and compares files and registry
 * values. Because the registry and the dialogs are shared, two fixtures must not be alive at the
 * same time.
 */
#include "program_fixture.h"

#include "jpeg_fixtures.h"

#include "winui/application.h"
#include "winui/files.h"
#include "winui/screen_cursor.h"


namespace testing_support {

namespace {

const char* const kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kDesktopKey = "Control Panel\\Desktop";
const char* const kShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

void writeText(HKEY root, const char* key, const char* name, const std::string& value);

// A missing value and an empty one both come back as an empty string; `present` tells them apart.
// Data of any type is accepted and cut at its first zero byte, and a value too long for the buffer
// counts as absent.
std::string readValue(HKEY root, const char* key, const char* name, bool* present = nullptr) {
    char data[4096] = {};
    DWORD size = sizeof data - 1;
    LONG result = RegGetValueA(root, key, name, RRF_RT_ANY, nullptr, data, &size);
    if (present) *present = result == ERROR_SUCCESS;
    return result == ERROR_SUCCESS ? std::string(data) : std::string();
}

void writeValue(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY handle;
    RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    RegSetValueExA(handle, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
}

void writeText(HKEY root, const char* key, const char* name, const std::string& value) {
    // The stored size of a REG_SZ includes the terminating zero, hence the one extra byte.
    writeValue(root, key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

// Opens the key instead of creating it, so deleting from a missing key leaves it missing.
void deleteValue(HKEY root, const char* key, const char* name) {
    HKEY handle;
    if (RegOpenKeyExA(root, key, 0, KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS) {
        RegDeleteValueA(handle, name);
        RegCloseKey(handle);
    }
}

void removeTree(const std::string& folder) {
    // The shell takes a list of paths closed by a second zero, and the folder's final backslash
    // has to go: "C:\T\x\" becomes "C:\T\x" and two zeros. `folder` must therefore end in a
    // backslash.
    std::string from = folder.substr(0, folder.size() - 1) + std::string(2, '\0');
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationA(&op);
}

}  // namespace

ProgramFixture::ProgramFixture() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int serial = 0;
    // The process id separates test programs running side by side, and the serial separates
    // fixtures within one: the fourth in process 1234 gets wallchanger_test_1234_4.
    folder_ = std::string(temp) + "wallchanger_test_" + std::to_string(GetCurrentProcessId()) + "_" +
              std::to_string(++serial) + "\\";
    // Process ids are reused, so a folder left by an earlier run may bear the same name.
    removeTree(folder_);
    CreateDirectoryA(folder_.c_str(), nullptr);
    savedRun_ = runValue();
    deleteValue(HKEY_LOCAL_MACHINE, kRunKey, "Muralis");
    savedWallpaper_ = desktopValue("Wallpaper");
    savedTile_ = desktopValue("TileWallPaper");
    savedStyle_ = desktopValue("WallpaperStyle");
    // Shortcuts go to a desktop of the fixture's own, never the real one.
    savedDesktop_ = desktopFolder();
    CreateDirectoryA((folder_ + "Desktop").c_str(), nullptr);
    writeText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", folder_ + "Desktop");
    dialogs().clear();
    dialogs().folderAnswers.clear();
    dialogs().duringBrowse = nullptr;
    winui::setScreenCursorBusy(false);
    winui::Application::instance().setShowMainForm(true);
    HWND appWindow = winui::Application::instance().handle();
    // The application window outlives a fixture, so a tool-window style set during one test would
    // otherwise carry over to the next.
    SetWindowLongA(appWindow, GWL_EXSTYLE, GetWindowLongA(appWindow, GWL_EXSTYLE) & ~WS_EX_TOOLWINDOW);
}

ProgramFixture::~ProgramFixture() {
    // The form goes first, so that anything it still writes while closing is overwritten by the
    // restored values below.
    form_.reset();
    MSG msg;
    // A WM_QUIT left in the thread's queue would end the next message loop at once, in a later
    // test.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // An absent Run value is restored as absent, not as an empty string.
    if (savedRun_)
        setRunValue(*savedRun_);
    else
        deleteValue(HKEY_LOCAL_MACHINE, kRunKey, "Muralis");
    setDesktopValue("Wallpaper", savedWallpaper_);
    setDesktopValue("TileWallPaper", savedTile_);
    setDesktopValue("WallpaperStyle", savedStyle_);
    writeText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", savedDesktop_);
    removeTree(folder_);
}

// Files the start-up reads must be written before this call. On a second call the new form is
// built before the old one is destroyed, and references to the old one then dangle.
TForm1& ProgramFixture::start() {
    form_ = std::make_unique<TForm1>(ProgramPlace{folder_, folder_ + "wallchanger.exe", false});
    return *form_;
}

void ProgramFixture::writeFile(const std::string& relative, const std::string& bytes) const {
    winui::writeFileBytes(path(relative), bytes);
}

std::optional<std::string> ProgramFixture::readFile(const std::string& relative) const {
    if (!winui::fileExists(path(relative))) return std::nullopt;
    return winui::readFileBytes(path(relative));
}

void ProgramFixture::makeFolder(const std::string& relative) const {
    std::string full = path(relative);
    // Creates one level at each backslash after the program folder: "a\b" makes "a", then "a\b". A
    // level that exists already just fails to be created, which does no harm.
    for (size_t i = folder_.size(); i <= full.size(); ++i)
        if (i == full.size() || full[i] == '\\') CreateDirectoryA(full.substr(0, i).c_str(), nullptr);
}

void ProgramFixture::writeJpeg(const std::string& relative, int width, int height) const {
    writeFile(relative, jpegBytes(width, height));
}

void ProgramFixture::writeBmp(const std::string& relative) const {
    // 2 x 1 pixels, 24 bits: one padded row.
    const unsigned char bytes[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                                   1,   0,   0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    // The array contains zeros, so its length is passed explicitly: 54 header bytes plus 6 pixel
    // bytes padded to 8 make the 62 that the header states.
    writeFile(relative, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::optional<std::string> ProgramFixture::runValue() {
    bool present = false;
    std::string value = readValue(HKEY_LOCAL_MACHINE, kRunKey, "Muralis", &present);
    return present ? std::optional<std::string>(value) : std::nullopt;
}

void ProgramFixture::setRunValue(const std::string& value) { writeText(HKEY_LOCAL_MACHINE, kRunKey, "Muralis", value); }

void ProgramFixture::setRunValueDword(DWORD value) {
    writeValue(HKEY_LOCAL_MACHINE, kRunKey, "Muralis", REG_DWORD, &value, sizeof value);
}

std::string ProgramFixture::desktopValue(const char* name) { return readValue(HKEY_CURRENT_USER, kDesktopKey, name); }

void ProgramFixture::setDesktopValue(const char* name, const std::string& value) {
    writeText(HKEY_CURRENT_USER, kDesktopKey, name, value);
}

void ProgramFixture::setDesktopFolder(const std::string& path) {
    writeText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop", path);
}

std::string ProgramFixture::desktopFolder() { return readValue(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop"); }

std::string jpegBytes(int width, int height) {
    const std::vector<std::uint8_t> jpeg = core_test::encodeJpeg(
        core_test::photoLikeImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3));
    return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace testing_support
