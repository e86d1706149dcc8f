#include "core/update_urls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;

constexpr year_month_day november18 = 2009y / November / 18;

TEST(UpdateUrls, DateIsEightDigits) {
    EXPECT_EQ(core::eightDigitDate(november18), "20091118");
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
    EXPECT_EQ(core::hostLookupName(std::string(255, 'a') + "/", gbk), std::string(255, 'a'));
    EXPECT_EQ(core::hostLookupName(std::string(256, 'a'), gbk), std::nullopt);
}

}  // namespace
