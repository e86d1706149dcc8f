/*
 * Downloads update lists from local HTTP servers with DownloadToFile and checks the bytes left on
 * disk, the time taken, the failure text and the cache headers the server received. One server
 * makes up its bodies and faults from the URL's path, the other serves stored files and logs the
 * requests. The tests work in temporary folders of their own. Where an earlier list is written
 * first, its survival shows that a refused transfer did not replace it.
 */
#include "loopback_servers.h"
#include "temp_folder.h"

#include "update/Unit_Function.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace servers = loopback_servers;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::TempFolder;

// The bytes repeat every 251, which shares no factor with usual block sizes. A lost or doubled
// block of 4096 bytes therefore shifts the pattern by 80 (4096 = 16 * 251 + 80) and shows in the
// comparison.
std::string faultBody(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Gives nothing for a file that cannot be opened, so a missing list is told from an empty one.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of the folder besides the list itself: what a transfer left behind.
std::vector<std::string> leftovers(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename() != "updatelist.txt") names.push_back(entry.path().filename().string());
    return names;
}

TEST(ListDownload, StopsAtTheSizeLimitAndTheTimeLimit) {
    const std::string earlier = "earlier list\r\n";
    struct Case {
        const char* name;
        const char* path;
        std::uint32_t timeLimitMs;
        bool fetched;
        // An upper bound on the real time of the call. With a limit of 2000 ms, 6 s leaves 4 s for
        // a slow machine and still catches a call that waits for the body to end.
        std::chrono::seconds within;
    } cases[] = {
        {"exactly the size limit", "whole/4194304", ListDownloadLimits::kTimeLimitMs, true, 30s},
        {"announced past the size limit", "whole/4194305", ListDownloadLimits::kTimeLimitMs, false, 30s},
        // Wine's moniker reports nothing while it reads a body without a length from a
        // server that never pauses, so only the time limit ends it there.
        {"no length, endless body", "endless/65536", 2000, false, 6s},
        {"a drip past the time limit", "drip/1000000", 2000, false, 6s},
        {"silence past the time limit", "stall/100000", 2000, false, 6s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("list_download");
        const std::string list = folder.path("updatelist.txt");
        // The temporary stream closes at the end of this statement, so the old list is complete
        // and no longer open when the download starts.
        std::ofstream(list, std::ios::binary) << earlier;
        const Clock::time_point start = Clock::now();

        const bool fetched = DownloadToFile(servers::faultUrl() + c.path + "?20091118", list,
                                            ListDownloadLimits{.timeLimitMs = c.timeLimitMs});
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_LT(Clock::now() - start, c.within);
        if (c.fetched) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 4 MB strings on a
            // mismatch.
            EXPECT_TRUE(readFile(list) == faultBody(4194304));
        } else {
            EXPECT_EQ(readFile(list), earlier) << "a refused list leaves the one there";
        }
        // A transfer given up at the time limit removes its file when it ends; the others
        // have ended already.
        if (c.timeLimitMs == ListDownloadLimits::kTimeLimitMs) {
            EXPECT_TRUE(leftovers(folder).empty());
        }
    }
}

// A list changes under one address within a day: every fetch of it asks the server anew,
// past the system's own cache and every cache on the way.
TEST(ListDownload, FreshListsAskEveryCacheForTheServersAnswer) {
    TempFolder folder("list_download");
    const std::string list = folder.path("updatelist.txt");
    // The two versions differ in text and length under one URL, so a first answer repeated from a
    // cache fails the comparison in the second turn.
    for (const char* version : {"version 1\r\n", "version 2, the same day\r\n"}) {
        servers::serveFile("fresh/updatelist.txt", version, std::chrono::system_clock::now());
        const ListDownload fetched = DownloadToFile(servers::nginxUrl() + "fresh/updatelist.txt?20091118", list);
        ASSERT_TRUE(fetched) << fetched.failure;
        EXPECT_EQ(readFile(list), version);
    }
    // The wait is for two log entries, one for each fetch; a fetch answered from a cache would
    // leave the log one short. The space that ends the search text closes the URL, so a longer
    // query does not match.
    const std::vector<std::string> requests = servers::waitForRequests("GET /fresh/updatelist.txt?20091118 ", 2);
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests)
        EXPECT_NE(request.find("cache=\"no-cache\" pragma=\"no-cache\""), std::string::npos) << request;

    // The other date in the query gives this request an address and a log line of its own, apart
    // from the two before. The log shows "-" for a header that was not sent.
    ASSERT_TRUE(DownloadToFile(servers::nginxUrl() + "fresh/updatelist.txt?20091119", list, {},
                               ListCaching::cacheable));
    const std::optional<std::string> cacheable =
        servers::waitForLogLine(servers::accessLog(), {"GET /fresh/updatelist.txt?20091119 "});
    ASSERT_TRUE(cacheable);
    EXPECT_NE(cacheable->find("cache=\"-\" pragma=\"-\""), std::string::npos) << *cacheable;
}

TEST(ListDownload, SaysWhyItFailed) {
    TempFolder folder("list_download");
    struct Case {
        std::string url;
        // The whole text is compared. For the second case it names the limit, 4194304 bytes, and
        // not the 4194305 the server announced.
        const char* reason;
    } cases[] = {
        {servers::nginxUrl() + "missing/updatelist.txt?20091118", "服务器回答 HTTP 404"},
        {servers::faultUrl() + "whole/4194305?20091118", "超过 4194304 字节"},
    };
    for (const Case& c : cases) {
        const ListDownload fetched = DownloadToFile(c.url, folder.path("updatelist.txt"));
        EXPECT_FALSE(fetched) << c.url;
        EXPECT_EQ(fetched.failure, c.reason) << c.url;
    }
}

}  // namespace
