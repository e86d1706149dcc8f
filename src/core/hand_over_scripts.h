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

// The command line that has the command interpreter run a script started in the script's
// own folder: `interpreter` (the full path of "cmd.exe" in the system folder, the
// application the process is started from) in quotation marks, "/d /v:off /s /c", then the
// script's bare file name, quoted, in one more pair of quotation marks. No folder is on the
// line: the interpreter reads "%NAME%" (and "!NAME!") in its command line as variables,
// and a folder may hold them. With "/s" the interpreter takes off only the outer pair,
// whatever the name holds (blanks, "(", ")", "&", "^"); "/d" skips the AutoRun commands,
// "/v:off" the delayed expansion a machine may turn on by default.
std::string scriptCommandLine(std::string_view interpreter, std::string_view scriptName);

// Starts the updater again from the script's own folder: "update.exe" there, never one the
// search path finds.
HandOverScript runMeScript();

}  // namespace core
