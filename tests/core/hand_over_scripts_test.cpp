#include "core/hand_over_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HandOverScripts, UpUpdateMovesIntoItsFolderPausesAndReplacesOnlyAfterACompleteCopy) {
    const core::HandOverScript script = core::upUpdateScript();
    EXPECT_EQ(script.name, "Up_Update.bat");
    EXPECT_EQ(script.text,
              "@ECHO OFF\r\n"
              "CLS\r\n"
              "cd /d \"%~dp0\"\r\n"
              "ping 127.0.0.1\r\n"
              "copy /y update.rar update.new\r\n"
              "if not errorlevel 1 move /y update.new update.exe\r\n"
              "del %0\r\n");
}

TEST(HandOverScripts, DelTempFileMovesIntoItsFolderFirst) {
    const core::HandOverScript script = core::delTempFileScript();
    EXPECT_EQ(script.name, "DelTempFile.bat");
    EXPECT_EQ(script.text, "@ECHO OFF\r\nCLS\r\ncd /d \"%~dp0\"\r\ndel zip.exe\r\ndel %0\r\n");
}

TEST(HandOverScripts, RunMeStartsTheUpdaterByItsQuotedFullPath) {
    // "D:\软件 盒\" in GBK: the folder's bytes pass through untouched.
    const std::string folder = "D:\\\xC8\xED\xBC\xFE \xBA\xD0\\";
    const core::HandOverScript script = core::runMeScript(folder);
    EXPECT_EQ(script.name, "RunMe.bat");
    EXPECT_EQ(script.text, "@ECHO OFF\r\nCLS\r\n\"" + folder + "update.exe\"\r\ndel %0\r\n");
}

}  // namespace
