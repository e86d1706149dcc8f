#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The HTTP servers a test program finds when it runs under tests/servers/with-servers:
// nginx serving a document root of the test's own, and the fault server. Each call raises
// std::runtime_error when the program was started without them.
namespace loopback_servers {

// "http://127.0.0.1:PORT/": nginx, serving documentRoot().
std::string nginxUrl();
// "http://127.0.0.N/": the same nginx on port 80; only under with-servers --mirror.
std::string mirrorUrl();
// "http://127.0.0.1:PORT/": the fault server; see fault_server.py for its paths.
std::string faultUrl();

// Under with-servers --tls: nginx's root over TLS at "https://localhost:PORT/" with a
// certificate of the test authority ("to-http/X" there redirects to plain HTTP); the
// same over a certificate of an authority nobody trusts; a plain HTTP address that
// redirects every request to the first.
std::string httpsUrl();
std::string untrustedUrl();
std::string toHttpsUrl();
// Adds the test authority to the root store of this Wine prefix (the test's own), so that
// the prefix's programs trust httpsUrl(); throws when it cannot.
void trustTestAuthority();

// Under with-servers --proxy: squid's "127.0.0.1:PORT" and its access log.
std::string proxy();
std::filesystem::path proxyAccessLog();
// Sets the system's proxy of this prefix (the current user's Internet settings), or none.
void useSystemProxy(const std::optional<std::string>& server);

std::filesystem::path documentRoot();
std::filesystem::path accessLog();
std::filesystem::path faultLog();

// Puts a file into the document root (folders created as needed), with the given
// modification time, which nginx sends as Last-Modified.
void serveFile(const std::string& relativePath, const std::string& bytes,
               std::chrono::system_clock::time_point modified);

// A file of the document root as it stands, or nothing when there is none.
std::optional<std::string> servedFile(const std::string& relativePath);

// The Last-Modified text nginx sends for a time: "Wed, 18 Nov 2009 00:00:00 GMT".
std::string httpDate(std::chrono::system_clock::time_point time);

// The log's lines, as they stand.
std::vector<std::string> logLines(const std::filesystem::path& log);

// nginx's access log lines that hold `part`, as they stand.
std::vector<std::string> requestsHolding(const std::string& part);

// The first log line holding every one of `parts`, waiting up to `timeout` for it: a
// server writes its line only once it has finished the answer.
std::optional<std::string> waitForLogLine(const std::filesystem::path& log, const std::vector<std::string>& parts,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

// nginx's access log lines that hold `part`, once there are `count` of them or `timeout`
// has passed: a client may have the whole answer before nginx has logged it.
std::vector<std::string> waitForRequests(const std::string& part, std::size_t count,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace loopback_servers
