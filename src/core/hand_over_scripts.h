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

// Waits for the updater to end (the time of a ping to maker::PausePingHost), then moves
// "update.new", the next updater's copy that the updater wrote and flushed before it
// started the script, over "update.exe". Without that copy the folder keeps its old
// updater. While the move fails (the updater is still ending) it is tried again after a
// pause of about a second, `moveTries` times in all; a copy that could not be moved is
// then deleted, and the old updater stays.
HandOverScript upUpdateScript(int moveTries = UpUpdateMoveTries);

// The command line that has the command interpreter run a script: `interpreter` (the full
// path of "cmd.exe" in the system folder, the application the process is started from)
// in quotation marks, "/d /s /c", then the script's quoted path in one more pair of
// quotation marks. With "/s" the interpreter takes off only that outer pair, whatever
// the path holds (blanks, "(", ")", "&", "^"); "/d" skips the AutoRun commands.
std::string scriptCommandLine(std::string_view interpreter, std::string_view scriptPath);

// Starts the updater again from its full path. `appPath` is the updater's folder with its
// trailing "\".
HandOverScript runMeScript(std::string_view appPath);

}  // namespace core
