// The portable profile reader against the system's own: each file is written to disk, and
// every name the file holds (and a few it does not) is read both with
// GetPrivateProfileStringA and with core::ProfileText, with a spread of fallbacks.
#include "core/profile_text.h"
#include "winui/files.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Gives a full path ending in a backslash. The full path matters: for a bare file name,
// GetPrivateProfileStringA looks in the Windows folder. The folder may be left from an earlier
// run, in which case creating it fails and the existing one is used.
std::string folder() {
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    std::string folder = std::string(path) + "profile_text\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Makes bytes readable in failure messages: printable ASCII stays, the rest becomes hex, so a line
// feed shows as \x0A. The backslash is escaped as well, which keeps real backslashes apart from
// escapes. Text after 200 bytes is replaced by the total length.
std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text.substr(0, 200)) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02X", c);
        out += escaped;
    }
    return text.size() > 200 ? out + "... (" + std::to_string(text.size()) + " bytes)" : out;
}

// Wine counts a double-byte character that does not fit the buffer's end but writes none of
// it; the reader gives the bytes written.
std::string systemRead(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& fallback) {
    // Room for 2047 bytes and the closing zero. This size sets the length at which the reader must
    // cut as well.
    std::vector<char> buffer(2048, '\0');
    const DWORD count = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), path.c_str());
    const std::string written(buffer.data(), std::strlen(buffer.data()));
    // 1100 two-byte characters show the second case: 1023 of them fill 2046 bytes, and the next
    // would need byte 2048. The count says 2047 while 2046 bytes are written.
    EXPECT_TRUE(count == written.size() || (count == 2047 && written.size() == 2046)) << count;
    return written;
}

// The counts from one or more files. found is the number of system answers that differ from the
// fallback, and differences the number of answers on which system and reader disagree.
struct Comparison {
    int found = 0;
    int differences = 0;
};

// Every section with every key and every fallback; the file gets a name of its own, so the
// system's cache of profile files never answers for an older one.
Comparison compare(const std::string& name, const std::string& bytes, const std::vector<std::string>& sections,
                   const std::vector<std::string>& keys, const std::vector<std::string>& fallbacks) {
    const std::string path = folder() + name + ".ini";
    // The same bytes go to the disk and to the reader, so both sides work from identical input.
    winui::writeFileBytes(path, bytes);
    const core::ProfileText reader(bytes, winui::systemLeadBytes(), winui::ansiFromUtf8);
    Comparison result;
    for (const std::string& section : sections)
        for (const std::string& key : keys)
            for (const std::string& fallback : fallbacks) {
                const std::string expected = systemRead(path, section, key, fallback);
                const std::string actual = reader.readString(section, key, fallback);
                // The reader is asked for an unlikely name to get the fallback as it would return
                // it, since a long one comes back cut and would differ from the raw text. A stored
                // value that happens to equal the fallback is not counted.
                if (expected != reader.readString("\x01", "\x01", fallback)) ++result.found;
                if (actual == expected) continue;
                ++result.differences;
                // Records the mismatch and goes on, so one run lists all differences of a file.
                ADD_FAILURE() << name << ": [" << shown(section) << "] " << shown(key) << " fallback \""
                              << shown(fallback) << "\"\n  file:   " << shown(bytes) << "\n  system: "
                              << shown(expected) << "\n  reader: " << shown(actual);
            }
    DeleteFileA(path.c_str());
    return result;
}

// Counts pieces, not bytes: 1100 times a two-byte character is 2200 bytes. Zero times gives an
// empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Encodes the text as UTF-16 bytes behind a byte order mark. wchar_t has 16 bits on Windows, so a
// character beyond U+FFFF arrives as two surrogates and each is written as its own unit. U+8BBE
// becomes 8B BE in big-endian order and BE 8B in little-endian order.
std::string utf16(const std::wstring& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t u : text) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// One file with the names to ask it for. Each section is combined with each key, so keys may also
// be asked of sections that lack them. The system gets names through c_str and sees them only up
// to a zero byte, while the reader gets the whole string.
struct TrickyFile {
    const char* name;
    std::string bytes;
    std::vector<std::string> sections;
    std::vector<std::string> keys;
};

// A single character of two bytes, used to place the cut at the end of the buffer inside a
// character.
const std::string gbk = "\xB2\xE2";  // 测

// Texts containing zero bytes carry the s suffix, because a plain literal turned into a string
// would end at the first zero. The split literal in the utf8_mark entry is deliberate too: without
// the gap, the letter b would be read as another digit of the hex escape before it.
std::vector<TrickyFile> trickyFiles() {
    // The long values sit around the limit of 2047 bytes. fit just fits and over is cut; odd is
    // one byte plus 1023 pairs, exactly 2047, whereas gbk must stop at 2046. The quoted ones have
    // two more bytes in the file than between the quotes, which shows whether quotes are taken off
    // before or after the cut. The double-byte entries include a lead byte directly before a
    // bracket, where the bracket can count as the second half of a character.
    return {
        {"updater",
         "[SoftSetInfo]\r\nServerUrl=http://127.0.0.1/up/\r\nProcessName=wallchanger.exe\r\nUpdateVisible=true\r\n"
         "GoUrl=\r\nServerUrlFileName=ServerUrl.txt\r\nZipFileName=update.rar\r\nUpdateFileList=UpdateList.txt\r\n",
         {"SoftSetInfo", "softsetinfo", " SoftSetInfo "},
         {"ServerUrl", "SERVERURL", "ProcessName", "UpdateVisible", "GoUrl", "ZipFileName", "UpdateFileList",
          "PublicKey"}},
        {"case_and_blanks",
         " \t[ SoftSetInfo ]\t\r\n  serverurl\t=\t http://x/ \t\r\n\vK\f=\x1Av\x1A\r\nmy key = a  b \r\n",
         {"SoftSetInfo", "SOFTSETINFO"},
         {"ServerUrl", "k", "my key", "mykey", " k "}},
        {"duplicates",
         "[s]\nk=1\nK=2\nbare\nbare=3\n[S]\nk=4\nlater=5\n[t]\nk=6\n",
         {"s", "S", "t"},
         {"k", "bare", "later"}},
        {"quotes",
         "[s]\nd=\"v\"\ns='v'\nin = \" v \" \nouter=\"a\" b\"\nempty=\"\"\nlone=\"\nother='\"'\ndiffer=\"v'\nopen=\"v\n"
         "plain=v\"\n",
         {"s"},
         {"d", "s", "in", "outer", "empty", "lone", "other", "differ", "open", "plain"}},
        {"comments_and_junk",
         "; header comment\n[s]\n;k=commented\n; k\nk=v\njunk[w]\n[t\n[u=5\n  \n=empty name\n",
         {"s", "w", "t"},
         {";k", "; k", "k", "junk[w]", "[t", "[u", ""}},
        {"headers",
         "top=1\n[u]junk\na=1\n[x] y ]\nb=2\n[a=b]\nc=3\n[c]=5\nd=4\n[]\ne=5\n[ ]\nf=6\n",
         {"", " ", "u", "x] y", "x", "a=b", "c"},
         {"top", "a", "b", "c", "d", "e", "f"}},
        {"line_ends",
         "[s]\na=lf\rb=cr\r\nc=crlf\n\rd=lfcr\r\re=crcr\nf=last",
         {"s"},
         {"a", "b", "c", "d", "e", "f"}},
        {"blanks",
         "[s]\nfull=\xA1\xA1v\xA1\xA1\nsub=\x1Av\x1A\nunit=\x1Cv\x1C\n\x1A=ctrl-z name\n",
         {"s"},
         {"full", "sub", "unit", "", "\x1A"}},
        {"nul_bytes",
         "[s]\nk=a\0b\nsp=a \0b\nq=\"a\0b\"\nt\0x=1\n\0=only nul\n[u\0x]\nw=2\n"s,
         {"s", "u", "u\0x"s},
         {"k", "sp", "q", "t", "t\0x"s, "", "w"}},
        {"gbk",
         "[\xC9\xE8\xD6\xC3]\n\xC3\xFB=\xB2\xE2\xCA\xD4\n\xA3\xC1=full\n\xA6\xA1=greek\n[\x81\x41]\nk=trail A\n"
         "[\x81]\nk=trail bracket\n[" + gbk + "S]\nk=letter after\n",
         {"\xC9\xE8\xD6\xC3", "\x81\x41", "\x81\x61", gbk + "s", gbk + "S", "\x81"},
         {"\xC3\xFB", "\xA3\xC1", "\xA3\xE1", "\xA6\xA1", "\xA6\xC1", "k"}},
        {"broken_gbk",
         "[s]\nk=a\xB2\nj=1\nbad=\xB2\x7F\xB2\xFF\xB2\x21\xB2\x40\nnul=\xB2\0x\n\xB2 =pair name\nsingle=\x80\xFF\n"
         "end=a\xB2"s,
         {"s"},
         {"k", "j", "bad", "nul", "?", "\xB2\x21", "\xB2", "single", "end"}},
        {"long_values",
         "[s]\nfit=" + std::string(2047, 'x') + "\nover=" + std::string(3000, 'x') + "\ngbk=" + repeated(gbk, 1100) +
             "\nodd=x" + repeated(gbk, 1100) + "\nq2046=\"" + std::string(2046, 'x') + "\"\nq2047=\"" +
             std::string(2047, 'x') + "\"\nq2048='" + std::string(2048, 'x') + "'\nqgbk=\"" +
             std::string(2045, 'x') + gbk + "\"\n",
         {"s"},
         {"fit", "over", "gbk", "odd", "q2046", "q2047", "q2048", "qgbk"}},
        {"utf8_mark",
         "\xEF\xBB\xBF[\xE8\xAE\xBE\xE7\xBD\xAE]\r\nk=\xE8\xAE\xBE\xE7\xBD\xAE\r\nbad=a\xFF\xFE" "b\r\n"
         "smile=\xF0\x9F\x98\x80x\r\ncut=\xE8\xAE\r\n\xE8\xAE\xBE=named\r\nlong=" + repeated("\xE8\xAE\xBE", 1100) +
             "\r\n",
         {"\xC9\xE8\xD6\xC3", "\xE8\xAE\xBE\xE7\xBD\xAE"},
         {"k", "bad", "smile", "cut", "\xC9\xE8", "long"}},
        {"utf16_little_endian",
         utf16(L"[s]\r\nk=\u8BBE\u7F6E\r\nsmile=\U0001F600\r\nlone=a\xD800z\r\n\u8BBE=named\r\nq=\"" +
                   std::wstring(2045, L'x') + L"\U0001F600\"\r\n", false) + "z",
         {"s"},
         {"k", "smile", "lone", "\xC9\xE8", "q"}},
        {"utf16_big_endian", utf16(L"[s]\nk=\u8BBE\u7F6E\nnul=a\0b\n"s, true), {"s"}, {"k", "nul"}},
        {"utf16_without_mark", "[\0s\0]\0\n\0k\0=\0v\0\n\0"s, {"s", ""}, {"k", ""}},
        {"empty", "", {"", "s"}, {"", "k"}},
        {"only_mark", "\xEF\xBB\xBF", {"", "s"}, {"", "k"}},
    };
}

// These vary what could be altered on the way back: trailing blanks, nothing but blanks, quotes
// with and without blanks outside them, and double-byte text that ends in a lone lead byte.
const std::vector<std::string> fallbacks = {
    "", "fallback", "a  ", "   ", "\"q\"", "\"q\" ", " \"q\"", "\xB2\xE2\x81\x20\xB2",
};

TEST(ProfileText, AnswersAsTheSystemForTrickyFiles) {
    for (const TrickyFile& file : trickyFiles()) {
        const Comparison result = compare(file.name, file.bytes, file.sections, file.keys, fallbacks);
        // compare has already reported each mismatch in detail; this ties the total to the file's
        // name, and the loop continues with the next file.
        EXPECT_EQ(result.differences, 0) << file.name;
    }
}

TEST(ProfileText, FallbackIsCutAsTheSystemCutsIt) {
    // The buffer holds 2047 bytes, so the first fallback fits exactly and the second loses 953.
    // The quoted one is 2049 bytes with its quotes. The last two reach the limit with whole
    // characters at 1 + 2 * 1023 = 2047 and one short of it at 2046.
    const std::vector<std::string> longFallbacks = {
        std::string(2047, 'f'),       std::string(3000, 'f'),
        "\"" + std::string(2047, 'f') + "\"", "x" + repeated(gbk, 1100),
        repeated(gbk, 1100),
    };
    // k stands in the file without an equals sign and none is not there at all, so the fallback is
    // tried against both.
    EXPECT_EQ(compare("long_fallbacks", "[s]\nk\n", {"s"}, {"k", "none"}, longFallbacks).differences, 0);
}

// Files made of the pieces that shape a profile, in random order, from a fixed seed: what
// the table above did not think of.
class RandomFiles {
public:
    // The seed fixes the generator's sequence, so a failing file can be produced again by the next
    // run.
    explicit RandomFiles(unsigned seed) : random_(seed) {}

    // Gives a number from 0 to n - 1. n must be at least 1, as 0 - 1 wraps round to the largest
    // size.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    // Joins between zero and most pieces, both included, and may take the same piece repeatedly.
    // Neighbours can merge into something new: "\x81" followed by "]" may read as one double-byte
    // character.
    std::string pieces(const std::vector<std::string>& from, std::size_t most) {
        std::string text;
        for (std::size_t n = below(most + 1); n > 0; --n) text += from[below(from.size())];
        return text;
    }

    // Makes one line without its line break and adds the name drawn for it to names, for the
    // caller to ask for later. The name is added even when the third form leaves it out of the
    // line, so some requests are for names the file may not hold.
    std::string line(const std::vector<std::string>& from, std::vector<std::string>& names) {
        const std::string name = pieces(from, 4);
        names.push_back(name);
        switch (below(4)) {
            case 0: return "[" + name + "]" + pieces(from, 2);
            case 1: return name + "=" + pieces(from, 6);
            case 2: return pieces(from, 8);
            // The value opens with a double quote and closes with either kind, so about half of
            // these lines have quotes that do not match.
            default: return " " + name + "\t= \"" + pieces(from, 3) + (below(2) ? "\"" : "'");
        }
    }

private:
    // All draws share this state, so adding or removing one changes everything generated after it.
    std::mt19937 random_;
};

TEST(ProfileText, AnswersAsTheSystemForRandomFiles) {
    // Includes lead bytes on their own, bytes that can be either ASCII or the second half of a
    // character, and letters in both cases to test how names are matched.
    const std::vector<std::string> ansiPieces = {
        "[", "]", "=", " ", "\t", "\"", "'", ";", "a", "A", "s", "S", "k", "\0"s, "\x81", "\x40", "\x5D", "\x7F",
        "\x1A", "\v", "\xB2\xE2", "\xFF", "\x80", "\x81\x41", "\x81\x61", "\xA3\xC1", "?",
    };
    // Whole characters of two, three and four bytes, along with the first two bytes of a
    // three-byte one and a byte that is invalid in UTF-8.
    const std::vector<std::string> utf8Pieces = {
        "[", "]", "=", " ", "\t", "\"", "'", "a", "A", "s", "k", "\0"s, "\xE8\xAE\xBE", "\xF0\x9F\x98\x80",
        "\xFF", "\xE8\xAE", "\xC3\xA9",
    };
    const std::vector<std::string> breaks = {"\r\n", "\n", "\r", "\n\r"};
    RandomFiles random(20091118);
    Comparison total;
    for (int round = 0; round < 200; ++round) {
        const bool unicode = random.below(4) == 0;
        // The fixed names are asked of each file, even one with no lines. line adds more, and the
        // list serves as both sections and keys: nine lines make 13 names and 13 * 13 = 169 reads.
        std::vector<std::string> names = {"", "a", "s", "k"};
        std::string text;
        for (std::size_t n = random.below(10); n > 0; --n)
            text += random.line(unicode ? utf8Pieces : ansiPieces, names) + breaks[random.below(breaks.size())];
        // The mark at the start is what declares the file to be UTF-8; without it the same bytes
        // would count as ANSI text.
        const std::string bytes = unicode ? "\xEF\xBB\xBF" + text : text;
        // One fallback is drawn per file, which keeps the reads at the square of the number of
        // names.
        const std::vector<std::string> fallback = {fallbacks[random.below(fallbacks.size())]};
        const Comparison result = compare("random_" + std::to_string(round), bytes, names, names, fallback);
        total.found += result.found;
        total.differences += result.differences;
    }
    EXPECT_EQ(total.differences, 0);
    // Without this the test could pass emptily: if no name matched, both sides would return the
    // fallback and agree throughout.
    EXPECT_GT(total.found, 500) << "the files hold what the names ask for";
}

}  // namespace
