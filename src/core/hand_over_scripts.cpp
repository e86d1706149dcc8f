#include "core/hand_over_scripts.h"

#include "core/maker.h"

#include <initializer_list>
#include <string>

namespace core {

namespace {

// Its file commands name their files without a folder: it moves into its own folder first,
// whatever folder it was started in. The folder comes from "%~dp0", never written into the
// script or onto a command line, where "%" and "!" in its name would be read as variables.
// (Wine's interpreter expands variables in the result of "%~dp0" once more, and the move
// then fails; the updater starts every script in its own folder, so it stays there.)
constexpr const char* kIntoOwnFolder = "cd /d \"%~dp0\"";

std::string lines(std::initializer_list<std::string> body) {
    std::string text = "@ECHO OFF\r\nCLS\r\n";
    for (const std::string& line : body) text.append(line).append("\r\n");
    return text.append("del %0\r\n");
}

}  // namespace

HandOverScript delTempFileScript() { return {"DelTempFile.bat", lines({kIntoOwnFolder, "del zip.exe"})}; }

HandOverScript upUpdateScript(int moveTries) {
    const std::string host = maker::PausePingHost;
    // The updater may take a while to end, and its image stays locked until it has: the
    // move is tried again a second later while it fails, `moveTries` times in all. A copy
    // that never gets in is deleted, so the folder is left as it was, with "update.rar"
    // for the next close to try once more.
    return {"Up_Update.bat", lines({kIntoOwnFolder,
                                    "ping " + host,
                                    "set tries=1",
                                    ":move",
                                    "move /y update.new update.exe",
                                    "if not errorlevel 1 goto end",
                                    "if %tries% geq " + std::to_string(moveTries) + " goto giveup",
                                    "set /a tries+=1",
                                    "ping -n 2 " + host + " >nul",
                                    "goto move",
                                    ":giveup",
                                    "del update.new",
                                    ":end"})};
}

std::string scriptCommandLine(std::string_view interpreter, std::string_view scriptName) {
    return "\"" + std::string(interpreter) + "\" /d /v:off /s /c \"\"" + std::string(scriptName) + "\"\"";
}

HandOverScript runMeScript() { return {"RunMe.bat", lines({kIntoOwnFolder, "\".\\update.exe\""})}; }

}  // namespace core
