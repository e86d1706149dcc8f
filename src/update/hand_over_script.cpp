/*
 * Writes a script's text into a file in the given folder and returns its path.
 */
#include "update/hand_over_script.h"

#include "winui/files.h"

std::string writeHandOverScript(const std::string& appPath, const core::HandOverScript& script) {
    const std::string path = appPath + "\\" + std::string(script.name);
    winui::writeFileBytes(path, script.text);
    return path;
}
