/*
 * Checks the text building behind an update: dated download addresses, local paths, and host names
 * cut out of addresses. The builders join their parts as given, so separators are the caller's
 * task. The two host functions differ: one strips marks and slashes from the whole text, the other
 * cuts out the part between a scheme mark and the next slash. Both take the GBK lead bytes, so
 * that half of a two-byte character is not read as a plain letter.
 */
#include "core/update_urls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;

constexpr year_month_day november18 = 2009y / November / 18;

TEST(UpdateUrls, DateIsEightDigits) {
    EXPECT_EQ(core::eightDigitDate(november18), "20091118");
    // Month and day are padded to two digits; without the zeros this date would be 201015.
    EXPECT_EQ(core::eightDigitDate(2010y / January / 5), "20100105");
    EXPECT_EQ(core::eightDigitDate(2024y / December / 31), "20241231");
}

TEST(UpdateUrls, UrlsEndInTheDateQuery) {
    EXPECT_EQ(core::listFileUrl("http://main.example/soft/", "updatelist.txt", november18),
              "http://main.example/soft/updatelist.txt?20091118");
    EXPECT_EQ(core::updateFileUrl("http://m1.example/files/", "skin.bmp", november18),
              "http://m1.example/files/skin.bmp?20091118");
    // Nothing is added between the parts: a mirror without its final slash runs on.
    EXPECT_EQ(core::updateFileUrl("http://m1.example/files", "main.exe", november18),
              "http://m1.example/filesmain.exe?20091118");
}

// Only the Update folder brings its own backslash. A subfolder must end in one, or it runs into
// the file name: "skins" and "a.bmp" give "skinsa.bmp".
TEST(UpdateUrls, PathsAreConcatenations) {
    EXPECT_EQ(core::downloadTarget("C:\\Muralis\\", "main.exe"), "C:\\Muralis\\Update\\main.exe");
    EXPECT_EQ(core::installedPlace("C:\\Muralis\\", "", "main.exe"), "C:\\Muralis\\main.exe");
    EXPECT_EQ(core::installedPlace("C:\\Muralis\\", "skins\\", "skin.bmp"), "C:\\Muralis\\skins\\skin.bmp");
    EXPECT_EQ(core::installedPlace("C:\\Muralis\\", "skins", "a.bmp"), "C:\\Muralis\\skinsa.bmp");
}

TEST(UpdateUrls, LookupNameLosesSchemeAndSlashes) {
    const core::LeadBytes& gbk = core::codePage936LeadBytes;
    EXPECT_EQ(core::hostLookupName("www.example.com", gbk), "www.example.com");
    EXPECT_EQ(core::hostLookupName("http://www.example.com/", gbk), "www.example.com");
    EXPECT_EQ(core::hostLookupName("http://host/soft/x", gbk), "hostsoftx");
    EXPECT_EQ(core::hostLookupName("hthttp://tp://x", gbk), "http:x");
    EXPECT_EQ(core::hostLookupName("", gbk), "");
    // The limit of 255 counts what is left after stripping: these 256 characters lose their slash
    // and fit, while 256 letters give no name.
    EXPECT_EQ(core::hostLookupName(std::string(255, 'a') + "/", gbk), std::string(255, 'a'));
    EXPECT_EQ(core::hostLookupName(std::string(256, 'a'), gbk), std::nullopt);
    EXPECT_EQ(core::hostLookupName("https://localhost/", gbk), "localhost");
    EXPECT_EQ(core::hostLookupName("HTTPS://host/", gbk), "HTTPS:host");
}

TEST(UpdateUrls, MirrorHostFromEitherScheme) {
    const core::LeadBytes& gbk = core::codePage936LeadBytes;
    struct Case {
        const char* mirror;
        const char* host;
    } cases[] = {
        {"http://127.0.0.2/files/", "127.0.0.2"},
        {"https://localhost:8443/files/", "localhost:8443"},
        {"https://mirror.example/", "mirror.example"},
        {"https://a.example/x/http://b.example/", "a.example"},
        {"http://a.example/x/https://b.example/", "a.example"},
        // Letter case counts, as for the plain mark: no mark found, the seventh character on.
        {"HTTPS://mirror.example/", ""},
        {"mirror.example/files/", ".example"},
        {"https://mirror.example", ""},
        {"", ""},
        // The second byte of a GBK character is never the start of a mark.
        {"\xb2\x68ttps://no/https://yes/", "yes"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::mirrorHost(c.mirror, gbk), c.host) << c.mirror;
}

}  // namespace
