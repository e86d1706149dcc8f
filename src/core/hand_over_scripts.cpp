#include "core/hand_over_scripts.h"

#include "core/maker.h"

#include <initializer_list>

namespace core {

namespace {

// The script runs wherever the updater's working folder happened to be; its file commands
// name their files without a folder, so it moves into its own folder first.
constexpr std::string_view kIntoOwnFolder = "cd /d \"%~dp0\"";

std::string lines(std::initializer_list<std::string_view> body) {
    std::string text = "@ECHO OFF\r\nCLS\r\n";
    for (std::string_view line : body) text.append(line).append("\r\n");
    return text.append("del %0\r\n");
}

}  // namespace

HandOverScript delTempFileScript() { return {"DelTempFile.bat", lines({kIntoOwnFolder, "del zip.exe"})}; }

HandOverScript upUpdateScript() {
    const std::string pause = std::string("ping ") + maker::PausePingHost;
    return {"Up_Update.bat", lines({kIntoOwnFolder, pause, "copy /y update.rar update.new",
                                    "if not errorlevel 1 move /y update.new update.exe"})};
}

HandOverScript runMeScript(std::string_view appPath) {
    const std::string start = "\"" + std::string(appPath) + "update.exe\"";
    return {"RunMe.bat", lines({start})};
}

}  // namespace core
