#pragma once
#include <string>

// The updater's network helpers. Each blocks the calling thread until the system answers.

// Looks the host up and gives its first IPv4 address as dotted text. "http://" and every
// "/" are removed from the text first. A failed lookup leaves `address` as it was.
bool HostToIP(const std::string& host, std::string& address);

// Whether the system reports a network connection.
bool IsNetworkOnline();

// Fetches the URL into the file; true only when the whole transfer succeeded.
bool DownloadToFile(const std::string& url, const std::string& file);
