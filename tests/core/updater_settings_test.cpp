/*
 * Checks how the updater's settings are read from the text of an INI file. Each test goes through
 * one helper, which parses the text and passes on the settings already held and a lowering
 * function. The result is the held settings overlaid with what the file says, so the order of
 * reads matters: a later file wins where it names a setting.
 */
#include "core/updater_settings.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

std::string lowerAscii(std::string text) {
    // The cast is needed because tolower is undefined for negative values, which bytes above 0x7F
    // become where char is signed. In the C locale a program starts in, only A to Z change.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Without a second argument nothing is held, as on a first read.
core::UpdaterSettings read(std::string_view file, const core::UpdaterSettings& held = {}) {
    return core::readUpdaterSettings(core::ProfileText(file, core::codePage936LeadBytes), held, lowerAscii);
}

// Every value but the two keys is lowered; the keys are base64, where case matters.
TEST(UpdaterSettings, LowersEveryValueButTheKeys) {
    // A value starts after the first equals sign and may hold more of them: "PublicKey=AbC=" gives
    // "AbC=", padding included.
    const core::UpdaterSettings settings = read(
        "[SoftSetInfo]\r\nServerUrl=HTTP://Host/Muralis/\r\nProcessName=MyApp.EXE\r\nUpdatedRunProcessName=TRUE\r\n"
        "UpdateVisible=False\r\nGoUrl=HTTP://Host/\r\nServerUrlFileName=Servers.TXT\r\nZipFileName=Setup.EXE\r\n"
        "UpdateFileList=Files.TXT\r\nPublicKey=AbC=\r\nRootKey=XyZ=\r\nHealthCheckSeconds=30\r\n");
    const core::UpdaterSettings expected{.serverUrl = "http://host/muralis/",
                                         .processName = "myapp.exe",
                                         .updatedRunProcessName = "true",
                                         .updateVisible = "false",
                                         .goUrl = "http://host/",
                                         .serverUrlFileName = "servers.txt",
                                         .zipFileName = "setup.exe",
                                         .updateFileList = "files.txt",
                                         .publicKey = "AbC=",
                                         .rootKey = "XyZ=",
                                         .healthCheckSeconds = "30"};
    // The structs are compared whole, so a value stored under the wrong setting fails too.
    EXPECT_EQ(settings, expected);
}

// A setting left out keeps what an earlier read gave; the list names, held empty, take the
// names publish serves; written empty they stay empty (the list in the folder is read).
TEST(UpdaterSettings, WhatTheFileLeavesOut) {
    const core::UpdaterSettings bare = read("[SoftSetInfo]\r\nServerUrl=http://host/\r\n");
    EXPECT_EQ(bare.serverUrlFileName, "serverurl.txt");
    EXPECT_EQ(bare.updateFileList, "updatelist.txt");
    // Unlike the two list names, these settings have no name to fall back on and stay empty.
    EXPECT_EQ(bare.processName, "");
    EXPECT_EQ(bare.healthCheckSeconds, "");

    // Of the three held values the file names only the address, so that one is replaced and the
    // other two come through.
    const core::UpdaterSettings held{.serverUrl = "http://held/", .processName = "held.exe", .publicKey = "Held="};
    const core::UpdaterSettings kept = read("[SoftSetInfo]\r\nServerUrl=http://host/\r\n", held);
    EXPECT_EQ(kept.serverUrl, "http://host/");
    EXPECT_EQ(kept.processName, "held.exe");
    EXPECT_EQ(kept.publicKey, "Held=");

    // A key with nothing after it counts as written, so it does not bring back the fallback names
    // seen above.
    const core::UpdaterSettings empty = read("[SoftSetInfo]\r\nServerUrlFileName=\r\nUpdateFileList=\r\n");
    EXPECT_EQ(empty.serverUrlFileName, "");
    EXPECT_EQ(empty.updateFileList, "");
    EXPECT_EQ(read("[Other]\r\nServerUrl=http://host/\r\n").serverUrl, "") << "only its own section";
}

}  // namespace
