#pragma once
#include <string>
#include <string_view>

// Batch scripts the updater leaves to the command interpreter for what it cannot do while
// it runs, such as replacing its own executable. Each is ANSI text with CR LF line ends,
// begins with "@ECHO OFF" and "CLS", and deletes itself with its last line.
namespace core {

struct HandOverScript {
    // The file name the script is written under, in the updater's folder.
    std::string_view name;
    std::string text;
};

// Deletes "zip.exe" from the updater's folder.
HandOverScript delTempFileScript();

// How often "Up_Update.bat" tries to move the new updater over the old one, a second
// apart, before it gives up.
inline constexpr int UpUpdateMoveTries = 30;

// Waits for the updater to end (the time of a ping to maker::PausePingHost), then puts
// "update.rar" in place as "update.exe". The copy goes to "update.new" first and only a
// complete copy replaces "update.exe", so a missing or unreadable "update.rar" leaves the
// folder with its old updater rather than with none. While the move fails (the updater
// is still ending) it is tried again after a pause of about a second, `moveTries` times
// in all; a copy that failed or could not be moved is then deleted, and the old updater stays.
HandOverScript upUpdateScript(int moveTries = UpUpdateMoveTries);

// Starts the updater again from its full path. `appPath` is the updater's folder with its
// trailing "\".
HandOverScript runMeScript(std::string_view appPath);

}  // namespace core
