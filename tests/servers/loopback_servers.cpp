/*
 * Connects the tests to servers running on the same machine. Addresses, folders and logs come from
 * environment variables set by the script that starts the servers, and a missing one throws. A
 * test puts a file under the document root with serveFile, makes its requests, and then reads or
 * waits for the log lines they leave. Two functions change Windows settings outside the test
 * process, the root certificates and the user's proxy, and these changes stay until something sets
 * them again.
 */
#include "loopback_servers.h"

#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace loopback_servers {

namespace {

// The call returns the length without the closing null when the value fits, the size needed when
// it does not, and 0 when there is none. So 1023 characters still fit; a longer or an empty value
// is treated as not set.
std::string environment(const char* name) {
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 || n >= sizeof value)
        throw std::runtime_error(std::string(name) + " is not set: run the test through tests/servers/with-servers");
    return std::string(value, n);
}

// The parts may stand in any order and may overlap. With no parts every line matches.
bool holdsAll(const std::string& line, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
        if (line.find(part) == std::string::npos) return false;
    return true;
}

}  // namespace

// These read the environment at each call and keep nothing, so a missing variable shows up in the
// test that needs it, as an exception.
std::string nginxUrl() { return environment("TEST_NGINX_URL"); }
std::string mirrorUrl() { return environment("TEST_MIRROR_URL"); }
std::string faultUrl() { return environment("TEST_FAULT_URL"); }
std::string httpsUrl() { return environment("TEST_HTTPS_URL"); }
std::string untrustedUrl() { return environment("TEST_UNTRUSTED_URL"); }
std::string toHttpsUrl() { return environment("TEST_TO_HTTPS_URL"); }
std::string proxy() { return environment("TEST_PROXY"); }
std::filesystem::path proxyAccessLog() { return environment("TEST_PROXY_ACCESS_LOG"); }

// Puts the certificate into the machine's root store, not the user's, so the account needs the
// right to write there. Calling it again is harmless, as an existing entry is replaced.
void trustTestAuthority() {
    std::ifstream in(std::filesystem::path(environment("TEST_CA_CERT")), std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function. A file
    // that cannot be opened gives an empty string, which the next line catches.
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) throw std::runtime_error("cannot read the test authority");
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (!root) throw std::runtime_error("cannot open the root store: " + std::to_string(GetLastError()));
    const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                        reinterpret_cast<const BYTE*>(der.data()),
                                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                        nullptr);
    // Taken before the store is closed, since that call may set another error code.
    const DWORD error = GetLastError();
    CertCloseStore(root, 0);
    if (!added) throw std::runtime_error("cannot add the test authority: " + std::to_string(error));
}

// An address switches the proxy on for the current user, nullopt switches it off. Off leaves the
// old ProxyServer value in the registry, where ProxyEnable 0 makes it count for nothing.
void useSystemProxy(const std::optional<std::string>& server) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, nullptr,
                        0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the Internet settings");
    const DWORD enable = server ? 1 : 0;
    LSTATUS status = RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                                    sizeof enable);
    // The address is written only if the switch was, and the size includes the closing null, which
    // REG_SZ data must have.
    if (status == ERROR_SUCCESS && server)
        status = RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server->c_str()),
                                static_cast<DWORD>(server->size() + 1));
    // Closed before the status is looked at, so that the key does not stay open when the function
    // throws.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set the proxy");
    // Programs already running read the settings again.
    InternetSetOptionA(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
}

std::filesystem::path documentRoot() { return environment("TEST_NGINX_ROOT"); }
std::filesystem::path accessLog() { return environment("TEST_NGINX_ACCESS_LOG"); }
std::filesystem::path faultLog() { return environment("TEST_FAULT_LOG"); }

// Writes the file and then gives it the wanted modification time, which a server can report as
// Last-Modified. Missing folders are made, and an existing file is replaced.
void serveFile(const std::string& relativePath, const std::string& bytes,
               std::chrono::system_clock::time_point modified) {
    std::filesystem::path path = documentRoot() / relativePath;
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the stream before the time is set; a later flush would put the
        // current time back.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    // FILETIME counts 100 ns steps from 1601; the system clock counts from 1970.
    constexpr long long kEpochDifference = 116444736000000000LL;
    // Microseconds times 10 are steps of 100 ns: one second after the start of 1970 is 10,000,000
    // steps plus the difference. The sum is then split into its lower and upper 32 bits.
    long long ticks = std::chrono::duration_cast<std::chrono::microseconds>(modified.time_since_epoch()).count() * 10 +
                      kEpochDifference;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // Asks only for the right to change attributes, which is enough for SetFileTime, and shares
    // reading and writing so that a server holding the file open is less likely to block it.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only the last of the three times is given; creation and access time stay as they are.
    bool stamped = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, nullptr, &time);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!stamped) throw std::runtime_error("cannot set the time of " + path.string());
}

// nullopt means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> servedFile(const std::string& relativePath) {
    std::ifstream in(documentRoot() / relativePath, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the date from its own English names, so the locale has no say in it.
std::string httpDate(std::chrono::system_clock::time_point time) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Rounds down, not towards zero, so a moment before 1970 falls on the right day: one second
    // before it is 23:59:59 on 31 December 1969.
    auto days = std::chrono::floor<std::chrono::days>(time);
    std::chrono::year_month_day date{days};
    std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::seconds>(time - days)};
    std::chrono::weekday weekday{days};
    char text[40];
    // Weekdays count from 0 for Sunday, as kDays does, but months from 1, hence the minus 1. The
    // text has 29 characters for a four-digit year, which fits the buffer.
    snprintf(text, sizeof text, "%s, %02u %s %d %02d:%02d:%02d GMT", kDays[weekday.c_encoding()],
             static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
             static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
             static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

// A log that does not exist yet gives no lines, so callers can poll before the first request.
// Carriage returns stay in the lines, and a last line still without its line end is returned too.
std::vector<std::string> logLines(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> requestsHolding(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : logLines(accessLog()))
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// Reads the whole log anew each time and returns the first match from the top, so the parts must
// tell the awaited line from those of earlier requests.
std::optional<std::string> waitForLogLine(const std::filesystem::path& log, const std::vector<std::string>& parts,
                                          std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& line : logLines(log))
            if (holdsAll(line, parts)) return line;
        // Tested after the log was read, so even a timeout of zero looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waits because a server may write its log line after the client already has the answer. When time
// runs out it returns what there is, so the caller must check the number; it can also be more than
// count.
std::vector<std::string> waitForRequests(const std::string& part, std::size_t count,
                                         std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::string> found = requestsHolding(part);
        if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace loopback_servers
