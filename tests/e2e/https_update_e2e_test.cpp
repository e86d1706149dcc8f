#include "loopback_servers.h"
#include "publisher_folder.h"
#include "updater_run.h"

#include "core/http_transfer.h"
#include "core/sha256.h"
#include "winui/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The updater over TLS and through a caching proxy: nginx serves a signed release over
// HTTPS with a certificate of a test authority that only this test's Wine prefix trusts,
// and squid stands between the updater and nginx where the system's proxy is set.
namespace {

namespace servers = loopback_servers;
using e2e::UpdaterFolder;
using e2e::ReleaseFile;
using e2e::UpdaterRun;
using e2e::kRelease;

const std::chrono::system_clock::time_point kStamp = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

// ":PORT" of an address such as "https://localhost:PORT/", as nginx's log line ends it.
std::string portField(const std::string& url) {
    const std::size_t colon = url.rfind(':');
    return "port=" + url.substr(colon + 1, url.find('/', colon) - colon - 1) + " ";
}

std::vector<std::string> linesHolding(const std::filesystem::path& log, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : servers::logLines(log))
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// A release published by publish.exe into a folder of nginx's root, which every address of
// the servers reaches: plain, over TLS, over the untrusted TLS, through the redirect.
class TlsRelease : public testing::Test {
protected:
    static void SetUpTestSuite() { servers::trustTestAuthority(); }

    void publish(const std::string& mirrorBase) {
        for (const ReleaseFile& file : kRelease) publisher_.addToRelease(file.path, file.bytes);
        const e2e::ConsoleRun published = publisher_.release(served(), {mirrorBase + name_ + "/"});
        ASSERT_EQ(published.exitCode, 0u) << published.output;
        // A fixed Last-Modified, which a partial download left from an earlier run names.
        servers::serveFile(name_ + "/data.bin", kRelease[1].bytes, kStamp);
    }

    std::filesystem::path served() const { return servers::documentRoot() / name_; }

    std::string config(const std::string& serverBase) const {
        return "ServerUrl=" + serverBase + name_ +
               "/\r\nServerUrlFileName=ServerUrl.txt\r\nUpdateFileList=UpdateList.txt\r\nUpdateVisible=true\r\n" +
               publisher_.publicKeyLine() + "\r\n";
    }

    // The first third of data.bin in the download folder, with the companion a transfer of
    // this release leaves, so that the next run continues it.
    static void leavePartialDownload(const UpdaterFolder& folder) {
        const std::string& whole = kRelease[1].bytes;
        folder.write("Update\\data.bin", whole.substr(0, 1000));
        const core::ExpectedFile expected{static_cast<std::int64_t>(whole.size()),
                                          core::sha256Hex(core::sha256(whole))};
        folder.write("Update\\data.bin.log", core::companionText(servers::httpDate(kStamp), expected));
    }

    static void expectInstalled(const UpdaterFolder& folder, const UpdaterRun& run) {
        EXPECT_TRUE(run.logHas(L"程序更新成功...")) << run.logText();
        for (const ReleaseFile& file : kRelease) EXPECT_EQ(folder.read(file.path), file.bytes) << file.path;
    }

    // nginx's log lines of requests for a served file, with today's date query.
    std::vector<std::string> requestsOf(const std::string& method, const std::string& file) const {
        return servers::requestsHolding("\"" + method + " /" + name_ + "/" + file + e2e::todayQuery() + " ");
    }

    static std::string nextName() {
        static int published = 0;
        return "tls" + std::to_string(++published);
    }

    e2e::PublisherFolder publisher_;
    const std::string name_ = nextName();
};

TEST_F(TlsRelease, WholeUpdateOverTlsWithFreshListsAndAResumedDownload) {
    publish(servers::httpsUrl());
    UpdaterFolder folder;
    folder.writeConfig(config(servers::httpsUrl()));
    leavePartialDownload(folder);
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    expectInstalled(folder, run);
    EXPECT_TRUE(run.logHas(L"最快的升级站点是:" + winui::wideFromAnsi(servers::httpsUrl() + name_ + "/"))) << run.logText();
    const std::string tlsPort = portField(servers::httpsUrl());
    for (const std::string& line : servers::requestsHolding("/" + name_ + "/"))
        EXPECT_NE(line.find(tlsPort), std::string::npos) << "every request over TLS: " << line;
    for (const std::string list : {"serverurl.txt", "updatelist.txt", "serverurl.txt.sig", "updatelist.txt.sig"}) {
        const std::vector<std::string> requests = requestsOf("GET", list);
        ASSERT_EQ(requests.size(), 1u) << list;
        EXPECT_NE(requests[0].find("cache=\"no-cache\" pragma=\"no-cache\""), std::string::npos) << requests[0];
    }
    // The transfer asks first for the stamp, then for the rest.
    const std::vector<std::string> asked = requestsOf("GET", "data.bin");
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.back().find(" 206 2000 range=\"bytes=1000-"), std::string::npos) << asked.back();
}

TEST_F(TlsRelease, PlainMainServerRedirectedToTlsIsFollowed) {
    publish(servers::httpsUrl());
    UpdaterFolder folder;
    folder.writeConfig(config(servers::toHttpsUrl()));
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    expectInstalled(folder, run);
    for (const std::string list : {"serverurl.txt", "updatelist.txt"}) {
        const std::vector<std::string> requests = requestsOf("GET", list);
        ASSERT_EQ(requests.size(), 2u) << list;
        EXPECT_NE(requests[0].find(" 302 "), std::string::npos) << requests[0];
        EXPECT_NE(requests[0].find(portField(servers::toHttpsUrl())), std::string::npos) << requests[0];
        EXPECT_NE(requests[1].find(" 200 "), std::string::npos) << requests[1];
        EXPECT_NE(requests[1].find(portField(servers::httpsUrl())), std::string::npos) << requests[1];
    }
}

// A server that cannot be trusted, as the main server or as the mirror: the run ends with
// the reason, nothing is installed, and nothing is asked of the server in the clear.
struct Refusal {
    const char* name;
    bool refusedMirror;     // else the main server
    bool untrusted;         // the other authority's certificate; else a redirect to plain HTTP
    const wchar_t* reason;  // a part of the reason in the log
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal) { return out << refusal.name; }

class RefusedTls : public TlsRelease, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedTls, EndsTheRunWithItsReasonAndInstallsNothing) {
    const Refusal& refusal = GetParam();
    const std::string refused =
        refusal.untrusted ? servers::untrustedUrl() : servers::httpsUrl() + "to-http/";
    publish(refusal.refusedMirror ? refused : servers::httpsUrl());
    UpdaterFolder folder;
    folder.writeConfig(config(refusal.refusedMirror ? servers::httpsUrl() : refused));
    folder.write("readme.txt", "version 1\r\n");
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    // A file's reason stands on its line; the release manifest's, fetched first from the
    // main server, on the line after it.
    if (!refusal.refusedMirror) {
        EXPECT_TRUE(run.logHas(L"release.txt签名验证失败(缺少发布清单).")) << run.logText();
    }
    const std::optional<std::wstring> reason =
        run.logLineStarting(refusal.refusedMirror ? L"-->blue.bmp下载失败: " : L"-->");
    ASSERT_TRUE(reason) << run.logText();
    EXPECT_NE(reason->find(refusal.reason), std::wstring::npos) << run.logText();
    EXPECT_FALSE(run.logHas(L"程序更新成功...")) << run.logText();
    EXPECT_EQ(folder.read("readme.txt"), "version 1\r\n");
    EXPECT_FALSE(folder.read("data.bin"));
    EXPECT_FALSE(folder.read("Skins\\Blue.BMP"));
    const std::string plainPort = portField(servers::nginxUrl());
    for (const std::string& line : servers::requestsHolding("/" + name_ + "/"))
        EXPECT_EQ(line.find(plainPort), std::string::npos) << "nothing asked in the clear: " << line;
    if (refusal.untrusted) {
        for (const std::string& line : servers::requestsHolding("/" + name_ + "/"))
            EXPECT_EQ(line.find(portField(servers::untrustedUrl())), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RefusedTls,
                         testing::Values(Refusal{"UntrustedMainServer", false, true, L"服务器证书不受信任"},
                                         Refusal{"UntrustedMirror", true, true, L"服务器证书不受信任"},
                                         Refusal{"MainServerRedirectingToPlainHttp", false, false, L"转向非 HTTPS 地址"},
                                         Refusal{"MirrorRedirectingToPlainHttp", true, false, L"转向非 HTTPS 地址"}),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The same through squid, set as the system's proxy of this prefix for the test.
class ProxiedRelease : public TlsRelease {
protected:
    void SetUp() override { servers::useSystemProxy(servers::proxy()); }
    void TearDown() override { servers::useSystemProxy(std::nullopt); }

    static std::vector<std::string> proxied(const std::string& part) {
        return linesHolding(servers::proxyAccessLog(), part);
    }
};

TEST_F(ProxiedRelease, WholeUpdateGoesThroughTheProxyAndResumesThroughIt) {
    // Lists from the main server over TLS (a tunnel through the proxy), files from the
    // plain mirror (through the proxy's cache).
    publish(servers::mirrorUrl());
    UpdaterFolder folder;
    folder.writeConfig(config(servers::httpsUrl()));
    leavePartialDownload(folder);
    UpdaterRun run(folder);
    ASSERT_TRUE(run.watchUntilExit(60000)) << run.logText();

    expectInstalled(folder, run);
    // The server checks, the lists and signatures went through a tunnel (squid logs one
    // when it closes, after the run).
    const std::string tunnel = "CONNECT " + servers::httpsUrl().substr(8, servers::httpsUrl().size() - 9) + " ";
    EXPECT_TRUE(servers::waitForLogLine(servers::proxyAccessLog(), {tunnel}, std::chrono::seconds(30))) << tunnel;
    const std::string mirror = servers::mirrorUrl() + name_ + "/";
    for (const ReleaseFile& file : kRelease) {
        const std::string url = mirror + file.served + e2e::todayQuery();
        EXPECT_FALSE(proxied(" GET " + url + " ").empty()) << url;
        EXPECT_LE(requestsOf("GET", file.served).size(), proxied(" GET " + url + " ").size())
            << "nginx saw a request for " << url << " that passed the proxy by";
    }
    // The range request went through the proxy, and its answer was the rest: from the
    // proxy's cache (it had just passed the whole file on) or from nginx.
    const std::vector<std::string> resumed = proxied(" GET " + mirror + "data.bin" + e2e::todayQuery() + " ");
    ASSERT_FALSE(resumed.empty());
    EXPECT_NE(resumed.back().find("/206 "), std::string::npos) << resumed.back();
    // nginx was asked only at the TLS address (in the tunnel) and at the mirror.
    for (const std::string& line : servers::requestsHolding("/" + name_ + "/"))
        EXPECT_TRUE(line.find(portField(servers::httpsUrl())) != std::string::npos ||
                    line.find("port=80 ") != std::string::npos)
            << line;
}

TEST_F(ProxiedRelease, ListChangedTwiceInADayIsSeenAlthoughTheProxyCachedTheFirst) {
    publish(servers::mirrorUrl());
    UpdaterFolder folder;
    folder.writeConfig(config(servers::nginxUrl()));
    {
        UpdaterRun first(folder);
        ASSERT_TRUE(first.watchUntilExit(60000)) << first.logText();
        expectInstalled(folder, first);
    }
    publisher_.addToRelease("readme.txt", "version 3, the same day\r\n");
    const e2e::ConsoleRun republished = publisher_.release(served(), {servers::mirrorUrl() + name_ + "/"});
    ASSERT_EQ(republished.exitCode, 0u) << republished.output;
    UpdaterRun second(folder);
    ASSERT_TRUE(second.watchUntilExit(60000)) << second.logText();

    EXPECT_TRUE(second.logHas(L"程序更新成功...")) << second.logText();
    EXPECT_EQ(folder.read("readme.txt"), "version 3, the same day\r\n");
    const std::string list = servers::nginxUrl() + name_ + "/updatelist.txt" + e2e::todayQuery();
    EXPECT_EQ(proxied(" GET " + list + " ").size(), 2u) << list;
    EXPECT_EQ(requestsOf("GET", "updatelist.txt").size(), 2u) << "both runs' lists came from the server";
    // The proxy's server checks are no tunnel here: they are requests it answers for.
    EXPECT_GE(proxied(" HEAD " + servers::nginxUrl() + name_ + "/ ").size(), 4u);
}

}  // namespace
