/*
 * Gives INI text held in memory to core::ProfileText and checks what readString answers. Most
 * tests are tables of Case that go through expectAll to readFrom, which builds a new object for
 * each query, so no case depends on another. The tests of lengths and fallbacks loop over tables
 * of their own, and those of Unicode files build the object directly to pass a conversion as its
 * third argument.
 */
#include "core/profile_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The default "FB" is no value in any file here, so getting it back means that the lookup found no
// value, while "" means that it found an empty one.
std::string readFrom(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& fallback = "FB") {
    return core::ProfileText(file, core::codePage936LeadBytes).readString(section, key, fallback);
}

struct Case {
    const char* rule;
    // A std::string rather than a char pointer, so that a file with NUL bytes keeps its full
    // length.
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(readFrom(c.file, c.section, c.key), c.expected) << c.rule;
}

// Blanks go from both ends of names and values, and a line splits at its first `=`: `k=a=b` gives
// "a=b". An empty value or an empty key name still counts as found.
TEST(ProfileText, FindsSectionsAndKeysTheSystemWay) {
    const std::string updater = "[SoftSetInfo]\r\nServerUrl=http://127.0.0.1/up/\r\nProcessName=wallchanger.exe\r\n";
    expectAll({
        {"exact names", updater, "SoftSetInfo", "ServerUrl", "http://127.0.0.1/up/"},
        {"names fold ASCII case", updater, "SOFTSETINFO", "processname", "wallchanger.exe"},
        {"an absent key gives the fallback", updater, "SoftSetInfo", "GoUrl", "FB"},
        {"an absent section gives the fallback", updater, "Other", "ServerUrl", "FB"},
        {"the query's blanks go too", updater, " SoftSetInfo\t", " ServerUrl ", "http://127.0.0.1/up/"},
        {"blanks around names and values", "[ s ]\n \t k \t= \t v w \t\n", "s", "k", "v w"},
        {"vertical tab, form feed and Ctrl-Z are blanks", "[s]\n\vk\f=\x1Av\x1A\v\n", "s", "k", "v"},
        {"a value may hold =", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"an empty value is no fallback", "[s]\nk=\n", "s", "k", ""},
        {"an empty key name", "[s]\n=v\n", "s", "", "v"},
        {"a key with a blank inside", "[s]\nmy key=v\n", "s", "my key", "v"},
        {"LF ends lines", "[s]\na=1\nk=v\n", "s", "k", "v"},
        {"a lone CR ends lines", "[s]\ra=1\rk=v", "s", "k", "v"},
        {"LF CR is two breaks", "[s]\n\rk=v\n\r", "s", "k", "v"},
        {"the last line needs no break", "[s]\r\nk=v", "s", "k", "v"},
    });
}

// The search settles on the first section that matches and then on the first key that matches,
// even if that key has no value. The lines above the first header form the first section named "",
// even when there are none, so `[]` comes second and its keys are out of reach.
TEST(ProfileText, FirstSectionAndFirstKeyWin) {
    expectAll({
        {"first key of a name", "[s]\nk=1\nK=2\n", "s", "k", "1"},
        {"a later section of the same name is never searched", "[s]\na=1\n[S]\nk=2\n", "s", "k", "FB"},
        {"a line without = is a key without a value", "[s]\nk\nk=v\n", "s", "k", "FB"},
        {"a comment line holding = is a key", "[s]\n;k=v\n", "s", ";k", "v"},
        {"a comment line without = answers nothing", "[s]\n; k\nk=v\n", "s", "k", "v"},
        {"keys above the first section belong to \"\"", "top=1\n[s]\nk=2\n", "", "top", "1"},
        {"a section named \"\" comes after that part", "[]\nk=1\n", "", "k", "FB"},
        {"a blank query names \"\"", "top=1\n", "  ", "top", "1"},
    });
}

// A header is a line that starts with `[` and has a `]` further on; the last `]` ends the name, so
// `[x] y ]` is named "x] y". Without a `]` the line is read as a key line. In the GBK case 0x81
// takes the `]` as its second byte, which leaves no bracket to close the header.
TEST(ProfileText, SectionHeadersEndAtTheLastBracket) {
    expectAll({
        {"text after the bracket", "[u]junk\nk=v\n", "u", "k", "v"},
        {"brackets inside", "[x] y ]\nk=v\n", "x] y", "k", "v"},
        {"= inside", "[a=b]\nk=v\n", "a=b", "k", "v"},
        {"a header, not a key", "[c]=5\nk=v\n", "c", "k", "v"},
        {"no closing bracket: a key of the section before", "[s]\n[t=5\n", "s", "[t", "5"},
        {"no closing bracket opens no section", "[s]\n[t\nk=v\n", "s", "k", "v"},
        {"a bracket later in a line opens no section", "[s]\njunk[w]\nk=v\n", "s", "k", "v"},
        {"a ] that is the second byte of a GBK character closes nothing", "[s]\n[\x81]=v\n", "s", "[\x81]", "v"},
    });
}

// Quotes go only when the first and last characters are the same quote and are two separate
// characters. Blanks outside them are trimmed first, which is why those inside survive.
TEST(ProfileText, OnePairOfEnclosingQuotesGoes) {
    expectAll({
        {"double quotes", "[s]\nk=\"v\"\n", "s", "k", "v"},
        {"single quotes", "[s]\nk='v'\n", "s", "k", "v"},
        {"blanks inside stay", "[s]\nk = \" v \" \n", "s", "k", " v "},
        {"only the outer pair", "[s]\nk=\"a\" b\"\n", "s", "k", "a\" b"},
        {"an empty pair", "[s]\nk=\"\"\n", "s", "k", ""},
        {"a lone quote stays", "[s]\nk=\"\n", "s", "k", "\""},
        {"a quote of the other kind inside", "[s]\nk='\"'\n", "s", "k", "\""},
        {"quotes that differ stay", "[s]\nk=\"v'\n", "s", "k", "\"v'"},
        {"an opening quote alone stays", "[s]\nk=\"v\n", "s", "k", "\"v"},
    });
}

// The order of steps shows here: blanks are trimmed at the ends of the whole value, then NUL cuts
// it, then quotes are looked for. So "a " keeps its blank, and `"a` keeps a quote whose partner
// was behind the NUL. The literals need their `s` suffix, or they would end at the NUL themselves.
TEST(ProfileText, NulEndsNamesAndValues) {
    expectAll({
        {"in a value", "[s]\nk=a\0b\nj=2\n"s, "s", "k", "a"},
        {"blanks before it stay", "[s]\nk=a \0b\n"s, "s", "k", "a "},
        {"it hides the closing quote", "[s]\nk=\"a\0b\"\n"s, "s", "k", "\"a"},
        {"in a key name", "[s]\nt\0x=1\n"s, "s", "t", "1"},
        {"in a section name", "[u\0x]\nw=2\n"s, "u", "w", "2"},
        {"in the query", "[s]\nk=v\n", "s", "k\0x"s, "v"},
    });
}

// Names compare as the system compares them: ASCII letters fold, nothing else does.
TEST(ProfileText, OnlyAsciiLettersFold) {
    // Folding must go by character, not by byte: in 81 41 the second byte equals "A", yet 81 61 is
    // another name.
    expectAll({
        {"full-width Latin", "[s]\n\xA3\xC1=v\n", "s", "\xA3\xE1", "FB"},
        {"Greek", "[s]\n\xA6\xA1=v\n", "s", "\xA6\xC1", "FB"},
        {"the same full-width letter", "[s]\n\xA3\xC1=v\n", "s", "\xA3\xC1", "v"},
        {"a second byte that reads as A is no letter", "[\x81\x41]\nk=v\n", "\x81\x61", "k", "FB"},
        {"a letter after a GBK character folds", "[\xB2\xE2S]\nk=v\n", "\xB2\xE2s", "k", "v"},
    });
}

// The system reads an ANSI file into wide characters before it looks for lines: a lead byte
// takes whatever follows it.
TEST(ProfileText, AnsiFileReadsAsTheCodePageReadsIt) {
    // A pair that is no character becomes one "?", so B2 0A turns the line break into part of the
    // value and joins the next line to it. NUL is the exception: it still ends the value after the
    // "?". At its very end a file's lead byte gives "?", but a query's is dropped, leaving "" to
    // match the empty key.
    expectAll({
        {"GBK text is kept", "[\xC9\xE8\xD6\xC3]\n\xC3\xFB=\xB2\xE2\xCA\xD4\n", "\xC9\xE8\xD6\xC3", "\xC3\xFB",
         "\xB2\xE2\xCA\xD4"},
        {"a lead byte swallows the line break", "[s]\nk=a\xB2\nj=1\n", "s", "k", "a?j=1"},
        {"so the next line is gone", "[s]\nk=a\xB2\nj=1\n", "s", "j", "FB"},
        {"a lead byte before a byte no character has", "[s]\nk=\xB2\x7F\xB2\xFF\xB2\x21\n", "s", "k", "???"},
        {"a lead byte at the end", "[s]\nk=a\xB2", "s", "k", "a?"},
        {"a lead byte before NUL", "[s]\nk=a\xB2\0b\n"s, "s", "k", "a?"},
        {"bytes that are no lead byte", "[s]\nk=\x80\xFF\n", "s", "k", "\x80\xFF"},
        {"a query's bad pair is \"?\" too", "[s]\n\xB2 =v\n", "s", "\xB2\x21", "v"},
        {"a query's last lead byte goes", "[s]\n=v\n", "s", "\xB2", "v"},
    });
}

TEST(ProfileText, ValuesAreCutTo2047Bytes) {
    const std::string gbk = "\xB2\xE2";
    std::string chinese;
    // 1100 characters are 2200 bytes. An odd limit of 2047 would split one, so 1023 whole
    // characters, 2046 bytes, remain.
    for (int i = 0; i < 1100; ++i) chinese += gbk;
    struct Length {
        const char* rule;
        std::string value;
        // The quoted results fit this count: drop the opening quote, cut to 2047, then drop one
        // more if the text with its closing quote was at most 2048. For 2046 that last one is the
        // quote itself; for 2047 the cut has already taken the quote, so an x goes; for 2048
        // nothing more goes.
        std::string expected;
    } cases[] = {
        {"2047 fit", std::string(2047, 'x'), std::string(2047, 'x')},
        {"longer", std::string(3000, 'x'), std::string(2047, 'x')},
        {"never half a GBK character", chinese, chinese.substr(0, 2046)},
        {"a GBK character that ends at 2047", "x" + chinese, "x" + chinese.substr(0, 2046)},
        {"quotes do not count", "\"" + std::string(2046, 'x') + "\"", std::string(2046, 'x')},
        {"a quoted 2047 loses one more", "\"" + std::string(2047, 'x') + "\"", std::string(2046, 'x')},
        {"a quoted 2048 is cut as any", "\"" + std::string(2048, 'x') + "\"", std::string(2047, 'x')},
        {"a quoted 2046 characters of 2047 bytes", "\"" + std::string(2045, 'x') + gbk + "\"",
         std::string(2045, 'x') + gbk},
    };
    for (const Length& c : cases) {
        EXPECT_EQ(readFrom("[s]\nk=" + c.value + "\n", "s", "k"), c.expected) << c.rule;
        // An empty file has no section, so the same text returns by way of the fallback and must
        // meet the same limits.
        EXPECT_EQ(readFrom("", "s", "k", c.value), c.expected) << c.rule << ", as the fallback";
    }
}

// Only spaces at the end go, not tabs, and one space is left of a text made of nothing else. They
// go before the quotes are looked for, so `"a" ` gives "a", while a leading space stays and keeps
// the quotes from being the outer characters.
TEST(ProfileText, FallbackIsReadAsAValueWithoutItsTrailingSpaces) {
    struct Fallback {
        std::string given;
        std::string expected;
    } cases[] = {
        {"", ""},          {"a  ", "a"},        {" a", " a"},   {"a\t", "a\t"},     {"   ", " "},
        {"\"a\"", "a"},    {"\"a\" ", "a"},     {"\"a \"", "a "}, {" \"a\"", " \"a\""}, {"'a\"", "'a\""},
        {"\xB2\xE2\x81\x20\xB2", "\xB2\xE2?"}, {"a\0b"s, "a"},
    };
    // The key is there but has no `=`, which leads to the fallback by another way than an absent
    // section.
    for (const Fallback& c : cases) EXPECT_EQ(readFrom("[s]\nk\n", "s", "k", c.given), c.expected) << c.given;
}

// Writes the byte order mark and then each unit as it stands, without checking pairs, so a test
// can put a lone surrogate in a file.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Unicode files come back in the system code page; without a conversion, as UTF-8.
TEST(ProfileText, ByteOrderMarksChooseUnicode) {
    const std::string setting = "\xE8\xAE\xBE\xE7\xBD\xAE";  // 设置 in UTF-8
    const std::string gbkSetting = "\xC9\xE8\xD6\xC3";
    // Converts just this one word and leaves other UTF-8 as it is, which is why the smile below
    // comes back as its four UTF-8 bytes.
    auto toGbk = [&](std::string_view utf8) {
        std::string text(utf8);
        for (std::size_t at; (at = text.find(setting)) != std::string::npos;) text.replace(at, setting.size(), gbkSetting);
        return text;
    };
    const std::string utf8File = "\xEF\xBB\xBF[" + setting + "]\r\nk=" + setting + "\r\n";
    EXPECT_EQ(core::ProfileText(utf8File, core::codePage936LeadBytes, toGbk).readString(gbkSetting, "k", ""),
              gbkSetting);
    EXPECT_EQ(core::ProfileText(utf8File, core::codePage936LeadBytes).readString(setting, "k", ""), setting);

    for (bool bigEndian : {false, true}) {
        const std::string file = utf16(u"[s]\r\nk=\u8BBE\u7F6E\r\nsmile=\U0001F600\r\nlone=a\xD800z\r\n", bigEndian);
        const core::ProfileText ini(file, core::codePage936LeadBytes, toGbk);
        EXPECT_EQ(ini.readString("s", "k", ""), gbkSetting) << bigEndian;
        EXPECT_EQ(ini.readString("s", "smile", ""), "\xF0\x9F\x98\x80") << bigEndian;
        EXPECT_EQ(ini.readString("s", "lone", ""), "a?z") << "a surrogate alone is no character";
    }
    EXPECT_EQ(readFrom("[\0s\0]\0\n\0k\0=\0v\0\n\0"s, "s", "k"), "FB") << "UTF-16 without a mark is not read as such";
    EXPECT_EQ(readFrom("\xEF\xBB\xBF", "", "k"), "FB");
}

// The cut at 2047 counts UTF-16 units: a character beyond the Basic Multilingual Plane is
// two, and one whose second unit is cut off leaves a "?".
TEST(ProfileText, UnicodeValuesAreCutInUtf16Units) {
    const std::u16string smile = u"\U0001F600";
    auto asTheSystem = [](std::string_view utf8) {
        std::string text(utf8);
        for (std::size_t at; (at = text.find("\xF0\x9F\x98\x80")) != std::string::npos;) text.replace(at, 4, "??");
        return text;
    };
    struct Length {
        std::u16string value;
        std::string expected;
    } cases[] = {
        {std::u16string(2045, u'x') + smile, std::string(2045, 'x') + "??"},
        {std::u16string(2046, u'x') + smile, std::string(2046, 'x') + "?"},
        {u"\"" + std::u16string(2044, u'x') + smile + u"\"", std::string(2044, 'x') + "??"},
        {u"\"" + std::u16string(2045, u'x') + smile + u"\"", std::string(2045, 'x') + "?"},
    };
    for (const Length& c : cases) {
        const std::string file = utf16(u"[s]\r\nk=" + c.value + u"\r\n", false);
        EXPECT_EQ(core::ProfileText(file, core::codePage936LeadBytes, asTheSystem).readString("s", "k", ""), c.expected)
            << c.value.size();
    }
}

}  // namespace
