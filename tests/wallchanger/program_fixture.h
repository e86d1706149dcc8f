#pragma once
#include "recording_dialogs.h"

#include "wallchanger/Unit1.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh program folder in the temporary folder, and the shared registry values the
// program touches put back as they were afterwards.
class ProgramFixture {
public:
    ProgramFixture();
    ~ProgramFixture();

    const std::string& folder() const { return folder_; }
    std::string path(const std::string& relative) const { return folder_ + relative; }

    // Creates the main window, which runs its start-up.
    TForm1& start();
    TForm1& form() { return *form_; }

    void writeFile(const std::string& relative, const std::string& bytes) const;
    std::optional<std::string> readFile(const std::string& relative) const;
    void makeFolder(const std::string& relative) const;
    // A small valid JPEG, and a small 24-bit BMP.
    void writeJpeg(const std::string& relative, int width = 16, int height = 8) const;
    void writeBmp(const std::string& relative) const;

    static std::optional<std::string> runValue();
    static void setRunValue(const std::string& value);
    static void setRunValueDword(DWORD value);
    static std::string desktopValue(const char* name);
    static void setDesktopValue(const char* name, const std::string& value);
    // The desktop folder the shell names; each fixture points it at its own folder.
    static std::string desktopFolder();
    // Points the shell's desktop folder elsewhere, until the fixture ends.
    static void setDesktopFolder(const std::string& path);

private:
    std::string folder_;
    std::unique_ptr<TForm1> form_;
    std::optional<std::string> savedRun_;
    std::string savedWallpaper_;
    std::string savedTile_;
    std::string savedStyle_;
    std::string savedDesktop_;
};

std::string jpegBytes(int width, int height);

}  // namespace testing_support
