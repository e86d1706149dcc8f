/*
 * Pins the exact text of the batch files that finish an update once a program has to be replaced
 * or started from outside, and the command line that runs them. Each script changes to its own
 * folder first, uses bare file names from there and deletes itself last, so the order of its lines
 * matters.
 */
#include "core/hand_over_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HandOverScripts, UpUpdatePausesThenRetriesTheMoveOfTheWrittenCopyASecondApartUpToTheTries) {
    // The number of tries shows up only in the "geq" line. With 3, the counter goes 1, 2, 3 and
    // the third failed move jumps to giveup, so there are three moves and two waits between them.
    // Giving up deletes the new copy.
    for (int tries : {core::UpUpdateMoveTries, 3}) {
        const core::HandOverScript script = core::upUpdateScript(tries);
        EXPECT_EQ(script.name, "Up_Update.bat");
        EXPECT_EQ(script.text,
                  "@ECHO OFF\r\n"
                  "CLS\r\n"
                  "cd /d \"%~dp0\"\r\n"
                  "ping 127.0.0.1\r\n"
                  "set tries=1\r\n"
                  ":move\r\n"
                  "move /y update.new update.exe\r\n"
                  "if not errorlevel 1 goto end\r\n"
                  "if %tries% geq " + std::to_string(tries) + " goto giveup\r\n"
                  "set /a tries+=1\r\n"
                  "ping -n 2 127.0.0.1 >nul\r\n"
                  "goto move\r\n"
                  ":giveup\r\n"
                  "del update.new\r\n"
                  ":end\r\n"
                  "del %0\r\n");
    }
    EXPECT_EQ(core::upUpdateScript().text, core::upUpdateScript(30).text) << "thirty tries unless told";
}

// Without the change of folder, the bare name zip.exe would be looked for wherever the interpreter
// was started.
TEST(HandOverScripts, DelTempFileMovesIntoItsFolderFirst) {
    const core::HandOverScript script = core::delTempFileScript();
    EXPECT_EQ(script.name, "DelTempFile.bat");
    EXPECT_EQ(script.text, "@ECHO OFF\r\nCLS\r\ncd /d \"%~dp0\"\r\ndel zip.exe\r\ndel %0\r\n");
}

// The folder is never written into the script: "%" and "!" in its name would be read as
// variables there.
TEST(HandOverScripts, RunMeStartsTheUpdaterFromTheScriptsOwnFolder) {
    const core::HandOverScript script = core::runMeScript();
    EXPECT_EQ(script.name, "RunMe.bat");
    EXPECT_EQ(script.text, "@ECHO OFF\r\nCLS\r\ncd /d \"%~dp0\"\r\n\".\\update.exe\"\r\ndel %0\r\n");
}

// With /s, cmd removes the first and last quote after /c, so the inner pair survives and keeps
// spaces, "&" and "^" in the name literal. /v:off does the same for "!", and /d skips AutoRun
// commands.
TEST(HandOverScripts, ScriptCommandLineQuotesTheBareNameOnceMoreInsideTheInterpreterSwitches) {
    const std::string cmd = "C:\\Windows\\system32\\cmd.exe";
    struct Case {
        std::string script;
        std::string commandLine;
    };
    for (const Case& c : {
             Case{"Up_Update.bat", "\"" + cmd + "\" /d /v:off /s /c \"\"Up_Update.bat\"\""},
             // "新建 (2) & ^a.bat" in GBK.
             Case{"\xD0\xC2\xBD\xA8 (2) & ^a.bat",
                  "\"" + cmd + "\" /d /v:off /s /c \"\"\xD0\xC2\xBD\xA8 (2) & ^a.bat\"\""},
         }) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(core::scriptCommandLine(cmd, c.script), c.commandLine);
    }
}

}  // namespace
