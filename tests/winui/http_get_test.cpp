/*
 * Runs winui::HttpGet against local servers and checks the events it raises, the files it leaves
 * and the requests the servers logged. The fixture gives each test an emptied folder and a
 * component whose handlers append to shared vectors. A test fills in the settings, calls getFile
 * and pumps messages until an end event arrives. A companion file, the download's path plus
 * ".log", holds the server's stamp and, if given, the listed size and digest; it decides whether a
 * saved partial is continued. Tests that loop over cases clear the vectors they wait on, because
 * old entries would look like a finished transfer.
 */
#include "loopback_servers.h"
#include "recording_dialogs.h"

#include "winui/application.h"
#include "winui/http_get.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <algorithm>

namespace {

namespace servers = loopback_servers;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Last-Modified of the fault server's files.
const char* const kFaultServerStamp = "Wed, 18 Nov 2009 00:00:00 GMT";
// 08:00:00 GMT. The "other stamp" case below uses the same time one day later.
const auto kServedTime = std::chrono::sys_days{std::chrono::year{2009} / 11 / 18} + 8h;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// What the fault server sends: byte i is i % 251.
std::string faultBody(std::size_t size) {
    std::string bytes(size, '\0');
    // Index 1025 holds 1025 % 251 = 21 while index 0 holds 0, so a piece written at the wrong
    // place shows. A shorter body is a prefix of a longer one, which the checks of partial
    // downloads rely on.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// A missing file reads as an empty string, so a comparison fails instead of throwing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step uses it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file counts as 0, so the progress handler can call this when no download could be
// created.
std::uintmax_t fileSize(const std::string& path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A closed port on loopback: bound once, then let go.
int closedPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still 0, so the system picks a free port, and getsockname then tells
    // which. Nothing ever listens on it.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

class HttpGetTest : public ::testing::Test {
protected:
    // Each event record notes the thread its handler ran on, so tests can check that events arrive
    // on the window thread.
    struct ProgressEvent {
        std::int64_t totalSize;
        std::int64_t readed;
        DWORD thread;
    };
    struct DoneEvent {
        std::string fileName;
        std::int64_t fileSize;
        DWORD thread;
    };
    struct ErrorEvent {
        std::string reason;
        DWORD thread;
    };

    static void SetUpTestSuite() {
        // closedPort calls Winsock directly, which needs this startup first.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }

    void SetUp() override {
        testing_support::dialogs().clear();
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Names of parameterised tests contain slashes, which would split the folder name into
        // levels.
        for (char& c : name)
            if (c == '/') c = '_';
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "http_get\\" + name + "\\";
        // A download left by an earlier run could be continued instead of fetched, so the folder
        // starts empty.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        download = folder + "wallchanger.exe";
        get = makeComponent();
    }

    void TearDown() override {
        // The handlers capture the fixture, so the component goes first, while the vectors they
        // write to still exist. Any error box raised up to then is caught by the next check.
        get.reset();
        EXPECT_TRUE(testing_support::dialogs().errors().empty()) << "an event handler failed";
    }

    // Loops over cases assign the result to get, which releases the previous component and brings
    // every setting back to its default, apart from the file name.
    std::unique_ptr<winui::HttpGet> makeComponent() {
        auto component = std::make_unique<winui::HttpGet>();
        component->settings.fileName = download;
        component->onProgress = [this](std::int64_t total, std::int64_t readed) {
            progress.push_back({total, readed, GetCurrentThreadId()});
            // Sampled at every progress event, so a file that grew too large and was then deleted
            // or cut is still noticed.
            largestDownload = std::max(largestDownload, fileSize(download));
        };
        component->onDoneFile = [this](const std::string& fileName, std::int64_t fileSize) {
            done.push_back({fileName, fileSize, GetCurrentThreadId()});
        };
        component->onError = [this](const std::string& reason) { errors.push_back({reason, GetCurrentThreadId()}); };
        return component;
    }

    // Dispatches the window thread's messages until `finished` holds or `timeout` passes.
    template <typename Predicate>
    bool pumpUntil(Predicate finished, Clock::duration timeout) {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (!finished()) {
            if (Clock::now() >= deadline) return false;
            // Wakes for a message or after 20 ms at the latest, so the predicate and the deadline
            // are looked at again even when no messages come.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            winui::Application::instance().processMessages();
        }
        return true;
    }
    void pumpFor(Clock::duration time) {
        // The predicate never holds, so messages are dispatched for the whole time and the false
        // result is expected.
        pumpUntil([] { return false; }, time);
    }
    bool ended() const { return !done.empty() || !errors.empty(); }

    // Starts the transfer and waits for its end event.
    void fetch(const std::string& url, Clock::duration timeout = 60s) {
        get->settings.url = url;
        get->getFile();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(pumpUntil([this] { return ended(); }, timeout)) << "no end event for " << url;
    }

    // The progress events of a transfer from `offset` to `total`: each after a piece of
    // 1 to 1025 bytes, on the window thread, ending at the total.
    void expectProgress(std::int64_t offset, std::int64_t total) {
        ASSERT_FALSE(progress.empty());
        // The first event is measured from the offset: a transfer continued at 100000 may report
        // 101025 at most in its first event.
        std::int64_t previous = offset;
        for (const ProgressEvent& event : progress) {
            ASSERT_EQ(event.totalSize, total);
            ASSERT_GT(event.readed, previous);
            ASSERT_LE(event.readed - previous, 1025) << "a piece larger than 1025 bytes";
            ASSERT_EQ(event.thread, mainThread);
            previous = event.readed;
        }
        EXPECT_EQ(previous, total);
    }

    const DWORD mainThread = GetCurrentThreadId();
    std::string folder;
    std::string download;
    std::unique_ptr<winui::HttpGet> get;
    std::vector<ProgressEvent> progress;
    std::vector<DoneEvent> done;
    std::vector<ErrorEvent> errors;
    // The largest the download was at any progress event, which follows every write.
    std::uintmax_t largestDownload = 0;
};

TEST_F(HttpGetTest, FetchesTheFileWithProgressAndOneDoneEventOnTheWindowThread) {
    // Not a multiple of 1025: 292 full pieces make 299300 bytes, leaving 701, so a short last
    // piece is covered too.
    const std::string bytes = randomBytes(300001, 1);
    servers::serveFile("files/wallchanger.exe", bytes, kServedTime);

    get->settings.url = servers::nginxUrl() + "files/wallchanger.exe?20091118";
    get->getFile();
    EXPECT_TRUE(get->busy());
    get->getFile();  // a transfer is running: nothing happens
    ASSERT_TRUE(pumpUntil([this] { return ended(); }, 60s));
    // Goes on dispatching after the end event, so that a second one would be caught by the count
    // below.
    pumpFor(300ms);

    ASSERT_TRUE(errors.empty()) << errors[0].reason;
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].fileName, download);
    EXPECT_EQ(done[0].fileSize, 300001);
    EXPECT_EQ(done[0].thread, mainThread);
    EXPECT_FALSE(get->busy());
    EXPECT_TRUE(readFile(download) == bytes) << "the file on disk differs from the served one";
    expectProgress(0, 300001);
    // The companion stays after a completed transfer and holds the stamp followed by a line break.
    EXPECT_EQ(readFile(download + ".log"), servers::httpDate(kServedTime) + "\r\n");

    const std::string request = "\"GET /files/wallchanger.exe?20091118 HTTP/1.1\" 200 300001";
    std::optional<std::string> line = servers::waitForLogLine(servers::accessLog(), {request});
    ASSERT_TRUE(line);
    // This server logs a missing Range header as "-".
    EXPECT_NE(line->find("range=\"-\" agent=\"UtilMind HTTPGet\" accept=\"*/*\""), std::string::npos) << *line;
    int requests = 0;
    for (const std::string& logged : servers::logLines(servers::accessLog()))
        requests += logged.find("/files/wallchanger.exe?20091118") != std::string::npos;
    EXPECT_EQ(requests, 1) << "the second start must not fetch again";
}

TEST_F(HttpGetTest, AddressWithoutPortGoesToPort80) {
    const std::string bytes = randomBytes(4000, 7);
    servers::serveFile("files/mirror.bin", bytes, kServedTime);
    std::string url = servers::mirrorUrl() + "files/mirror.bin?20091118";
    // The search starts at index 5, past the colon of "http:", so any hit would be a port.
    ASSERT_EQ(url.find(':', 5), std::string::npos) << url;
    fetch(url);
    ASSERT_TRUE(errors.empty()) << errors[0].reason;
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(readFile(download) == bytes);
}

TEST_F(HttpGetTest, SavedDownloadContinuesOnlyUnderTheSameStamp) {
    const std::string bytes = randomBytes(300001, 2);
    const std::string stamp = servers::httpDate(kServedTime);
    // The range asked for ends at the total, one past the last byte index of 300000, and the
    // server cuts it there: 300001 - 100000 = 200001 bytes sent. With 1025 bytes saved it is
    // 298976.
    struct Case {
        const char* name;
        std::size_t saved;
        std::optional<std::string> companion;
        const char* logged;  // status, bytes sent and Range header of the last request
        std::int64_t firstReaded;
    } cases[] = {
        {"same stamp: the rest is asked for", 100000, stamp + "\r\n", "206 200001 range=\"bytes=100000-300001\"",
         100000},
        {"stamp without line end", 1025, stamp, "206 298976 range=\"bytes=1025-300001\"", 1025},
        {"other stamp: fetched anew", 100000, "Thu, 19 Nov 2009 08:00:00 GMT\r\n", "200 300001 range=\"-\"", 0},
        {"no companion: fetched anew", 100000, std::nullopt, "200 300001 range=\"-\"", 0},
        {"empty download, same stamp: all of it as a range", 0, stamp, "206 300001 range=\"bytes=0-300001\"", 0},
        {"already whole: nothing left to fetch", 300001, stamp, "416", 300001},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file name of its own, so the log search cannot match a request from an
        // earlier case.
        std::string name = "resume" + std::to_string(++n) + ".bin";
        servers::serveFile(name, bytes, kServedTime);
        // The saved part is a true prefix of the served file, so the final comparison also tests
        // the seam between old and new bytes.
        writeFile(download, bytes.substr(0, c.saved));
        std::filesystem::remove(download + ".log");
        if (c.companion) writeFile(download + ".log", *c.companion);
        progress.clear();
        done.clear();
        get = makeComponent();

        fetch(servers::nginxUrl() + name + "?20091118");
        ASSERT_TRUE(errors.empty()) << errors[0].reason;
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].fileSize, 300001);
        EXPECT_TRUE(readFile(download) == bytes) << "the file is not the served one, byte for byte";
        EXPECT_EQ(readFile(download + ".log"), stamp + "\r\n");
        // With everything saved, the server answers 416 because no bytes are left. The component
        // takes that as done and raises no progress.
        if (c.firstReaded < 300001) {
            expectProgress(c.firstReaded, 300001);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        EXPECT_TRUE(servers::waitForLogLine(servers::accessLog(), {"/" + name + "?", std::string("\" ") + c.logged}))
            << "no request logged with " << c.logged;
    }
}

TEST_F(HttpGetTest, FaultyAnswersEndInTheRightEvent) {
    const std::string stamp = kFaultServerStamp;
    // The error page repeats its line to the announced size.
    std::string errorPage;
    while (errorPage.size() < 700) errorPage += "<html><body>404 Not Found</body></html>\n";
    // A line is 40 bytes, so the loop stops at 18 copies, 720 bytes, and the last line is cut to
    // reach 700.
    errorPage.resize(700);
    // The rows with 2000 saved bytes both ask for the rest. When the server sends the whole file
    // instead, writing must restart at 0, or the result would be 2000 + 5000 bytes.
    struct Case {
        const char* name;
        const char* path;
        std::size_t saved;  // bytes of a saved download under the server's stamp
        bool fileDone;
        std::optional<std::string> file;  // the download afterwards; none: not created
        const char* reason;
    } cases[] = {
        {"no Content-Length", "no-length/5000", 0, false, faultBody(5000), "服务器未声明文件大小"},
        {"body shorter than announced", "short/5000", 0, false, faultBody(2500), "只收到 2500 / 5000 字节"},
        {"Content-Length not a number", "bad-length/3000", 0, false, std::nullopt, "服务器声明的大小无效: \"3000 bytes\""},
        {"error page is stored as the file", "error/700", 0, true, errorPage, ""},
        {"range ignored: the whole file from the start", "range-ignored/5000", 2000, true, faultBody(5000), ""},
        {"range honoured by this server too", "whole/5000", 2000, true, faultBody(5000), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(download);
        std::filesystem::remove(download + ".log");
        // Without saved bytes there is no companion either, so those cases start as first
        // downloads.
        if (c.saved) {
            writeFile(download, faultBody(c.saved));
            writeFile(download + ".log", stamp + "\r\n");
        }
        progress.clear();
        done.clear();
        errors.clear();
        get = makeComponent();

        fetch(servers::faultUrl() + c.path + "?20091118");
        if (c.fileDone) {
            ASSERT_TRUE(errors.empty()) << errors[0].reason;
            ASSERT_EQ(done.size(), 1u);
            // Every row that ends as done names its expected file, so c.file holds a value here.
            EXPECT_EQ(done[0].fileSize, static_cast<std::int64_t>(c.file->size()));
        } else {
            EXPECT_TRUE(done.empty());
            ASSERT_EQ(errors.size(), 1u);
            // Only a part of the message is required, because it may carry more detail.
            EXPECT_NE(errors[0].reason.find(c.reason), std::string::npos) << errors[0].reason;
            EXPECT_EQ(errors[0].thread, mainThread);
        }
        if (c.file) {
            EXPECT_TRUE(readFile(download) == *c.file) << "download of " << readFile(download).size() << " bytes";
        } else {
            EXPECT_FALSE(std::filesystem::exists(download));
        }
        // Shows that the range was really asked for, so the "ignored" case tests the server's
        // answer and not a plain request.
        if (c.saved) {
            EXPECT_TRUE(servers::waitForLogLine(servers::faultLog(), {std::string("/") + c.path + "?",
                                                                     "range=\"bytes=2000-5000\""}));
        }
    }
}

TEST_F(HttpGetTest, UnwritableDownloadIsDoneOnlyOnceASizeWasAnnounced) {
    servers::serveFile("announced.bin", randomBytes(5000, 6), kServedTime);
    // The folder in the file name does not exist, so nothing can be written in either case. With
    // an announced size the transfer still ends as done and reports 5000 bytes, so a done event
    // alone does not prove that a file is on disk.
    struct Case {
        std::string url;
        bool fileDone;
    } cases[] = {
        {servers::nginxUrl() + "announced.bin", true},
        {servers::faultUrl() + "no-length/5000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        done.clear();
        errors.clear();
        get = makeComponent();
        get->settings.fileName = folder + "no such folder\\wallchanger.exe";
        fetch(c.url);
        if (c.fileDone) {
            ASSERT_EQ(done.size(), 1u) << "the caller's size check is to decide";
            EXPECT_EQ(done[0].fileSize, 5000);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_TRUE(done.empty());
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].reason.find("无法创建文件"), std::string::npos) << errors[0].reason;
        }
    }
}

TEST_F(HttpGetTest, NoConnectionEndsInAnErrorAndAnEmptyDownload) {
    // There is no companion, so these bytes may not be continued. The file is emptied although no
    // server answers.
    writeFile(download, "an earlier download");
    fetch("http://127.0.0.1:" + std::to_string(closedPort()) + "/wallchanger.exe?20091118");
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].reason.find("无法获取"), std::string::npos) << errors[0].reason;
    EXPECT_TRUE(std::filesystem::exists(download));
    EXPECT_EQ(std::filesystem::file_size(download), 0u) << "the download is created anew even without an answer";
}

TEST_F(HttpGetTest, StalledServerEndsInAnErrorAfterTheReceiveTimeout) {
    // The server sends 50000 of 100000 bytes and then falls silent. The short timeout ends the
    // wait well within the 20 s given to fetch.
    get->settings.receiveTimeoutMs = 1000;
    fetch(servers::faultUrl() + "stall/100000?20091118", 20s);
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].reason.find("只收到 50000 / 100000 字节 (连接超时)"), std::string::npos) << errors[0].reason;
}

TEST_F(HttpGetTest, ListedSizeBoundsWhatIsWritten) {
    const std::string stamp = kFaultServerStamp;
    // Not the digest of the served body, yet matching transfers end as done: the component records
    // the digest in the companion without comparing it to the file.
    const std::string digest(64, 'c');
    struct Case {
        const char* name;
        const char* path;
        std::int64_t listed;
        const char* reason;  // empty: the file is done
        // WinINet itself may stop reading at the announced length, and the surplus then
        // never arrives: the file is done, as announced and listed.
        bool mayBeCutByWinInet = false;
    } cases[] = {
        {"announced and listed agree", "whole/5000", 5000, ""},
        {"Content-Length larger than listed", "whole/6000", 5000,
         "服务器声明的大小与列表不符(声明 6000 字节, 应为 5000 字节)"},
        {"Content-Length smaller than listed", "whole/4000", 5000,
         "服务器声明的大小与列表不符(声明 4000 字节, 应为 5000 字节)"},
        {"body longer than announced", "long-body/5000", 5000, "收到的数据超出列表中的大小(5000 字节)", true},
        {"no Content-Length, endless body", "endless/4096", 5000, "收到的数据超出列表中的大小(5000 字节)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the rejected cases a file to lose, so the check that the download is gone means
        // something.
        writeFile(download, "an earlier download");
        std::filesystem::remove(download + ".log");
        progress.clear();
        done.clear();
        errors.clear();
        // A maximum never falls by itself, so it is reset for each case.
        largestDownload = 0;
        get = makeComponent();
        get->settings.expected = core::ExpectedFile{c.listed, digest};

        fetch(servers::faultUrl() + c.path + "?20091118", 30s);
        EXPECT_LE(largestDownload, static_cast<std::uintmax_t>(c.listed)) << "more than the listed size was written";
        // A row without a reason must succeed. The long body may end either way: WinINet can stop
        // at the announced 5000 bytes, or the surplus arrives and is refused.
        if (!*c.reason || (c.mayBeCutByWinInet && !done.empty())) {
            ASSERT_TRUE(errors.empty()) << errors[0].reason;
            ASSERT_EQ(done.size(), 1u);
            EXPECT_TRUE(readFile(download) == faultBody(5000));
            EXPECT_EQ(readFile(download + ".log"), stamp + "\r\n5000 " + digest + "\r\n");
            continue;
        }
        // A size that contradicts the list costs the download and its companion, so nothing is
        // left to continue from. Stalled and slow transfers below keep both.
        EXPECT_TRUE(done.empty());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].reason, c.reason);
        EXPECT_FALSE(std::filesystem::exists(download)) << "the download is deleted";
        EXPECT_FALSE(std::filesystem::exists(download + ".log"));
        // The "sent=" entry is written once the server has finished its answer, so no case starts
        // while the previous answer is still running.
        std::optional<std::string> sent = servers::waitForLogLine(servers::faultLog(), {std::string("/") + c.path + "?", "sent="});
        ASSERT_TRUE(sent) << "the server never finished its answer";
        // In these rows the announced length is already wrong, so the transfer is refused from the
        // headers, before a byte of the body is written.
        if (std::string(c.path).starts_with("whole/")) {
            EXPECT_TRUE(progress.empty()) << "the body was written";
        }
    }
}

TEST_F(HttpGetTest, DrippingServerEndsAsStalledAndKeepsThePartial) {
    // At about 1 KiB a second, a window of 2 s brings some 2048 bytes, far below the 65536 it must
    // bring.
    get->settings.stallWindowMs = 2000;
    const Clock::time_point start = Clock::now();
    fetch(servers::faultUrl() + "drip/1000000?20091118", 30s);
    // The whole file would take over 16 minutes at that rate, so ending this early can only come
    // from the stall check.
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reason, "传输停滞(2 秒内不足 65536 字节)");
    ASSERT_FALSE(progress.empty()) << "the drip reached the file";
    const std::string partial = readFile(download);
    EXPECT_GT(partial.size(), 0u);
    // A partial this small means the first window already ended the transfer.
    EXPECT_LT(partial.size(), 65536u);
    EXPECT_TRUE(partial == faultBody(partial.size())) << "the partial stays for a later transfer to continue";
    EXPECT_EQ(readFile(download + ".log"), std::string(kFaultServerStamp) + "\r\n");
}

TEST_F(HttpGetTest, SilentServerEndsAsStalledWhenTheWindowHasPassed) {
    get->settings.stallWindowMs = 2000;  // the receive timeout stays a minute
    const Clock::time_point start = Clock::now();
    fetch(servers::faultUrl() + "stall/100000?20091118", 30s);
    // Far less than the receive timeout of a minute, so it was the stall window that ended the
    // wait, although no bytes were arriving.
    EXPECT_LT(Clock::now() - start, 10s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reason, "传输停滞(2 秒内不足 65536 字节)");
}

TEST_F(HttpGetTest, TransferPastItsTimeLimitFailsAsTooSlowAndKeepsThePartial) {
    // The drip brings 1 KiB a second: too little for the floor rate, never a stall within
    // the minute's window.
    get->settings.expected = core::ExpectedFile{1000000, ""};
    // The limit is the listed size at the floor rate plus the allowance: 1000000 / 1000000 = 1 s,
    // and 1000 ms more, gives the 2 s named in the error.
    get->settings.floorBytesPerSecond = 1000000;
    get->settings.timeAllowanceMs = 1000;
    const Clock::time_point start = Clock::now();
    fetch(servers::faultUrl() + "drip/1000000?20091118", 30s);
    // Bounded from below as well: failing before 2 s would cut off transfers still within their
    // limit.
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reason, "下载过慢(2 秒内未完成)");
    ASSERT_FALSE(progress.empty()) << "the drip reached the file";
    const std::string partial = readFile(download);
    EXPECT_GT(partial.size(), 0u);
    EXPECT_TRUE(partial == faultBody(partial.size())) << "the partial stays for a later transfer to continue";
    // With an empty digest the companion's second line is the size alone.
    EXPECT_EQ(readFile(download + ".log"), std::string(kFaultServerStamp) + "\r\n1000000\r\n");
}

TEST_F(HttpGetTest, ServerThatDripsItsHeadersEndsWhenTheBodyIsLateAndLeavesTheDownloadAlone) {
    writeFile(download, "an earlier download");
    // The headers take 6 s, a byte at a time: the receive timeout, a minute, never runs out.
    get->settings.firstByteTimeoutMs = 1000;
    const Clock::time_point start = Clock::now();
    fetch(servers::faultUrl() + "header-drip/5000?20091118", 30s);
    // Less than the 6 s the headers take, so the component gave up while they were still coming
    // in.
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(progress.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reason, "等待数据超时(1 秒内未收到文件内容)");
    EXPECT_FALSE(get->busy()) << "the component takes the next transfer";
    // Once the headers are in, the worker that was given up ends without a word.
    ASSERT_TRUE(servers::waitForLogLine(servers::faultLog(), {"/header-drip/5000?", "sent="}));
    // The worker can go on once the headers are complete. A second of dispatching gives it time to
    // raise a late event or touch the file, which the checks below would notice.
    pumpFor(1000ms);
    EXPECT_EQ(errors.size(), 1u);
    // Unlike after a refused connection, the old file is kept, and no companion is written for it.
    EXPECT_EQ(readFile(download), "an earlier download") << "the given-up worker touches the download no more";
    EXPECT_FALSE(std::filesystem::exists(download + ".log"));
}

TEST_F(HttpGetTest, PartialIsContinuedOnlyForItsEntryAndItsServerFile) {
    const std::string stamp = kFaultServerStamp;
    const core::ExpectedFile listed{5000, std::string(64, 'd')};
    // The saved bytes are all x, unlike the served body, so a download continued from them would
    // fail the comparison.
    const std::string oldVersion(2000, 'x');
    // Only the first companion matches stamp, size and digest, so only that case asks for a range.
    // If-Range makes the server send the whole file when its own has changed. The other companions
    // differ in one respect each and lead to a plain request.
    struct Case {
        const char* name;
        const char* path;
        std::string companion;
        const char* range;  // the Range header of the last request, "" for none
    } cases[] = {
        {"the server's file changed under the same stamp: If-Range brings all of it", "changed/5000",
         core::companionText(stamp, listed), "bytes=2000-5000"},
        {"a companion from before the binding: fetched anew", "whole/5000", stamp + "\r\n", ""},
        {"begun for another size: fetched anew", "whole/5000", core::companionText(stamp, core::ExpectedFile{6000, listed.digestHex}), ""},
        {"begun for another digest: fetched anew", "whole/5000",
         core::companionText(stamp, core::ExpectedFile{5000, std::string(64, 'e')}), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(download, oldVersion);
        writeFile(download + ".log", c.companion);
        done.clear();
        errors.clear();
        get = makeComponent();
        get->settings.expected = listed;
        // Three cases share one path, so a number in the query tells their requests apart in the
        // log.
        const std::string url = servers::faultUrl() + c.path + "?case" + std::to_string(++n);

        fetch(url);
        ASSERT_TRUE(errors.empty()) << errors[0].reason;
        ASSERT_EQ(done.size(), 1u);
        EXPECT_TRUE(readFile(download) == faultBody(5000)) << "the download is glued from two versions";
        EXPECT_EQ(readFile(download + ".log"), core::companionText(stamp, listed));
        const std::string request = url.substr(url.find('/', 7));
        std::vector<std::string> requests;
        // The space after the request keeps "?case1" from matching "?case10", and " range=" picks
        // the lines that record the headers.
        for (const std::string& line : servers::logLines(servers::faultLog()))
            if (line.find(request + " ") != std::string::npos && line.find(" range=") != std::string::npos)
                requests.push_back(line);
        ASSERT_FALSE(requests.empty());
        // The last request counts, since it is the one whose answer filled the file. This server
        // logs a missing Range header as an empty string, not as "-".
        EXPECT_NE(requests.back().find(std::string("range=\"") + c.range + "\""), std::string::npos) << requests.back();
        if (*c.range) {
            EXPECT_NE(requests.back().find("if-range=\"" + stamp + "\""), std::string::npos) << requests.back();
        }
    }
}

TEST_F(HttpGetTest, ReleasedDuringTheTransferRaisesNothingMore) {
    // 20971520 bytes need at least 20461 pieces, so after 20 events the transfer is still near its
    // beginning.
    servers::serveFile("big.bin", randomBytes(20 << 20, 3), kServedTime);
    get->settings.url = servers::nginxUrl() + "big.bin?20091118";
    get->getFile();
    ASSERT_TRUE(pumpUntil([this] { return progress.size() >= 20; }, 30s));

    // Counted before the release, so an event raised while it is in progress fails the test as
    // well.
    std::size_t seen = progress.size();
    Clock::time_point start = Clock::now();
    get.reset();
    EXPECT_LT(Clock::now() - start, 10s) << "releasing must not wait for the whole transfer";
    // Read as soon as the release returns and compared a second later: a worker still running
    // would have made the file grow.
    std::uintmax_t written = std::filesystem::file_size(download);
    pumpFor(1s);
    EXPECT_EQ(progress.size(), seen) << "progress events after the release began";
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(std::filesystem::file_size(download), written) << "the worker goes on writing";
    // Smaller than the served file, so the release cut the transfer short rather than waiting for
    // its end.
    EXPECT_LT(written, 20u << 20);
}

TEST_F(HttpGetTest, ReleasedWhileTheServerStallsRaisesNothingAndDoesNotHang) {
    get->settings.url = servers::faultUrl() + "stall/100000?20091118";
    get->getFile();
    // The request must have reached the server before the release; the further 300 ms let the
    // worker get into its wait for data that does not come.
    ASSERT_TRUE(servers::waitForLogLine(servers::faultLog(), {"/stall/100000?20091118"}));
    pumpFor(300ms);

    // The server may have sent part of the body before stalling, so the count need not be 0; it
    // must only stay the same.
    const std::size_t seen = progress.size();
    Clock::time_point start = Clock::now();
    get.reset();
    EXPECT_LT(Clock::now() - start, 10s) << "the receive timeout is a minute; releasing must not wait for it";
    pumpFor(500ms);
    EXPECT_EQ(progress.size(), seen);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(HttpGetTest, DoneHandlerCanStartTheNextTransferOnTheSameComponent) {
    const std::string first = randomBytes(5000, 4);
    const std::string second = randomBytes(7000, 5);
    servers::serveFile("first.bin", first, kServedTime);
    servers::serveFile("second.bin", second, kServedTime);
    std::string secondDownload = folder + "second.bin";
    // Replaces the fixture's handler. getFile does nothing while a transfer is running, so this
    // works only because the component is free again before it raises the done event.
    get->onDoneFile = [&](const std::string& fileName, std::int64_t fileSize) {
        done.push_back({fileName, fileSize, GetCurrentThreadId()});
        // Only the first done event starts another transfer; without the test the second file
        // would be fetched again and again.
        if (done.size() == 1) {
            get->settings.url = servers::nginxUrl() + "second.bin";
            get->settings.fileName = secondDownload;
            get->getFile();
        }
    };
    get->settings.url = servers::nginxUrl() + "first.bin";
    get->getFile();
    // ended() already holds after the first file, so the wait counts done events instead.
    ASSERT_TRUE(pumpUntil([this] { return done.size() == 2 || !errors.empty(); }, 30s));
    ASSERT_TRUE(errors.empty()) << errors[0].reason;
    EXPECT_EQ(done[1].fileName, secondDownload);
    // Both files are compared, so changing the file name inside the handler must not affect the
    // download already finished.
    EXPECT_TRUE(readFile(download) == first);
    EXPECT_TRUE(readFile(secondDownload) == second);
}

}  // namespace
