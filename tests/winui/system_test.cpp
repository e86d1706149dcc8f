/*
 * Checks the Windows wrappers against the real system: what lands in the registry or in a file is
 * read back through the raw API or as bytes, so an error in writing cannot be hidden by a matching
 * one in reading. Registry tests work in one key that the fixture creates before and deletes after
 * each test. File tests share a folder under the temp path that stays between runs. The last tests
 * compare system library loading and code page tables with what the system itself reports.
 */
#include "recording_dialogs.h"

#include "winui/error.h"
#include "winui/files.h"
#include "winui/profile_file.h"
#include "winui/registry.h"
#include "winui/system_folder.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

const char* const kTestKey = "Software\\WinUiTests";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY key;
        // An existing key is opened instead of created, so a key left by an aborted run does not
        // stop the tests.
        RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegCloseKey(key);
    }
    // Deletes the key along with its values, but fails if it has subkeys, so tests should put only
    // values directly under it.
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey); }
};

TEST_F(RegistryTest, WritesTextWithItsNulAndReadsItBack) {
    winui::Registry reg(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.openKey(std::string("\\") + kTestKey)) << "a leading backslash is taken from the root";
    reg.writeString("Value", "C:\\a b\\x.bmp");
    DWORD type = 0, size = 0;
    HKEY raw;
    RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &raw);
    // With a null data pointer the call returns just the type and the stored byte count.
    RegQueryValueExA(raw, "Value", nullptr, &type, nullptr, &size);
    RegCloseKey(raw);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The text has 12 characters and its terminating nul is stored too, giving 13 bytes.
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(reg.readString("Value"), "C:\\a b\\x.bmp");
    EXPECT_TRUE(reg.deleteValue("Value"));
    // A value that no longer exists reads as empty text and raises no error.
    EXPECT_EQ(reg.readString("Value"), "");
}

TEST_F(RegistryTest, ReadingRejectsValuesThatAreNotText) {
    HKEY raw;
    RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &raw);
    DWORD number = 7;
    RegSetValueExA(raw, "Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number);
    // One byte holding just the nul must read as empty text, not as a string of length 1 that
    // contains a nul.
    RegSetValueExA(raw, "Nul", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(raw);
    winui::Registry reg(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.openKey(kTestKey));
    EXPECT_EQ(reg.readString("Nul"), "");
    try {
        reg.readString("Number");
        // FAIL returns from the test and throws nothing, so the handler below sees only what
        // readString throws.
        FAIL() << "no error";
    } catch (const winui::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Number'");
    }
}

TEST_F(RegistryTest, WritingWithoutAnOpenKeyFailsWithTheValueName) {
    winui::Registry reg(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    // After a failed open there is no current key: reading then gives empty text and deleting
    // gives false, while writing throws, since lost data must not pass silently.
    EXPECT_FALSE(reg.openKey("Software\\No Such Key Here"));
    EXPECT_EQ(reg.readString("Anything"), "");
    try {
        reg.writeString("TileWallPaper", "0");
        FAIL() << "no error";
    } catch (const winui::Error& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'TileWallPaper'");
    }
    EXPECT_FALSE(reg.deleteValue("Anything"));
}

std::string tempFolder() {
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    std::string folder = std::string(path) + "winui_profile\\";
    // Fails without harm when the folder is already there, so each test can call this.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

TEST(ProfileFile, WritesSectionsTheSystemWayAndCutsLongValues) {
    std::string path = tempFolder() + "Set.ini";
    // A file from an earlier run would supply its own Timer value, and the default of 25000 would
    // not be returned.
    DeleteFileA(path.c_str());
    {
        winui::ProfileFile ini(path);
        EXPECT_EQ(ini.readString("userinfo", "Timer", "25000"), "25000");
        ini.writeString("userinfo", "Timer", "60000");
    }
    // The whole file is compared, so line ends, spacing around the equals sign and stray blank
    // lines all count.
    EXPECT_EQ(winui::readFileBytes(path), "[userinfo]\r\nTimer=60000\r\n");
    {
        winui::ProfileFile ini(path);
        ini.writeString("userinfo", "Timer", std::string(3000, '7'));
    }
    winui::ProfileFile ini(path);
    // Of the 3000 characters written, reading returns the first 2047 and drops the other 953.
    EXPECT_EQ(ini.readString("userinfo", "Timer", ""), std::string(2047, '7'));
}

TEST(ProfileFile, WriteFailureNamesTheFile) {
    std::string path = tempFolder() + "no such folder\\Set.ini";
    // Constructing on a path whose folder is missing must not throw; the error belongs to the
    // first write.
    winui::ProfileFile ini(path);
    try {
        ini.writeString("userinfo", "Timer", "1");
        FAIL() << "no error";
    } catch (const winui::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

TEST(Files, CreateErrorCarriesPathAndSystemMessage) {
    std::string path = tempFolder() + "missing\\x.txt";
    try {
        winui::writeFileBytes(path, "x");
        FAIL() << "no error";
    } catch (const winui::Error& e) {
        std::string expected = "Cannot create file \"" + path + "\". ";
        // Only the start is compared exactly, because the system's part of the message depends on
        // the Windows language.
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        EXPECT_GT(std::string(e.what()).size(), expected.size()) << "the system's message follows";
    }
}

TEST(SystemFolder, HoldsTheInterpreterAndTheLibrariesLoadedFromIt) {
    const std::string folder = winui::systemFolder();
    // Must stop the test here, since calling back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(winui::fileExists(folder + "cmd.exe"));
    HMODULE icmp = winui::loadSystemLibrary("icmp.dll");
    ASSERT_TRUE(icmp);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(icmp, path, MAX_PATH);
    // Passing the folder's length for both strings compares only the start of the module path, and
    // letter case is ignored because the two paths may be spelled differently.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size())),
              CSTR_EQUAL)
        << std::string(path, length);
    FreeLibrary(icmp);
    EXPECT_FALSE(winui::loadSystemLibrary("no such library.dll"));
}

// Where a code page has the superscript digits the device names take, by the system's own
// conversion tables; never the best-fit "1" of a code page without them.
TEST(CodePages, KnowTheirSuperscriptDigits) {
    // An empty string marks a digit the code page lacks. In 949 each digit takes two bytes, a lead
    // byte and a second one.
    const struct {
        unsigned codePage;
        std::string one, two, three;
    } cases[] = {
        {1252, "\xB9", "\xB2", "\xB3"},
        {1257, "\xB9", "\xB2", "\xB3"},
        {1253, "", "\xB2", "\xB3"},
        {1250, "", "", ""},
        {1251, "", "", ""},
        {936, "", "", ""},
        {949, "\xA9\xF6", "\xA9\xF7", "\xA9\xF8"},
    };
    for (const auto& c : cases) {
        const core::LeadBytes lead = winui::codePageLeadBytes(c.codePage);
        for (const std::string& digit : {c.one, c.two, c.three}) {
            if (!digit.empty()) {
                EXPECT_TRUE(lead.isSuperscriptDigit(digit)) << c.codePage;
            }
        }
        // Counts every match among all single bytes and, after each lead byte, all second bytes
        // from 0x40 up. Together with the check above, an equal count shows that nothing else is
        // taken for a digit: 1253 must give exactly 2, and 1250 exactly 0.
        std::size_t count = 0;
        for (unsigned first = 0; first < 256; ++first) {
            const std::string single(1, static_cast<char>(first));
            count += lead.isSuperscriptDigit(single);
            for (unsigned second = 0x40; lead.isLead(single[0]) && second < 256; ++second) {
                count += lead.isSuperscriptDigit(single + static_cast<char>(second));
            }
        }
        EXPECT_EQ(count, !c.one.empty() + !c.two.empty() + !c.three.empty()) << c.codePage;
    }
    // The same byte starts a pair in one code page and stands alone in the other, so the answer
    // has to come from the page asked for.
    EXPECT_TRUE(winui::codePageLeadBytes(936).isLead('\x81'));
    EXPECT_FALSE(winui::codePageLeadBytes(1252).isLead('\x81'));
}

}  // namespace
