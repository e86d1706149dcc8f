#pragma once
#include "core/sha256.h"

#include <cstdint>
#include <optional>
#include <string>

// The updater's network helpers. Each blocks the calling thread until the system answers.

// Looks the host up and gives its first IPv4 address as dotted text. "http://" and every
// "/" are removed from the text first. A failed lookup leaves `address` as it was.
bool HostToIP(const std::string& host, std::string& address);

// Whether the system reports a network connection.
bool IsNetworkOnline();

// What one list download may cost. A list or its signature is a small text; a server that
// sends without end, or drips, must neither fill the disk nor hold the run.
struct ListDownloadLimits {
    static constexpr std::uint32_t kMaxBytes = 4 * 1024 * 1024;
    static constexpr std::uint32_t kTimeLimitMs = 60000;
    std::uint32_t maxBytes = kMaxBytes;
    std::uint32_t timeLimitMs = kTimeLimitMs;
};

// Whether a list download asks every cache on the way for the server's answer of this
// moment. The lists and their signatures do: the date query changes only once a day,
// and a release published twice in a day must not reach clients behind a cache a day late.
enum class ListCaching { fresh, cacheable };

// How a list download ended: fetched, or why not (short Chinese text for the log).
struct ListDownload {
    bool fetched = false;
    std::string failure;
    operator bool() const { return fetched; }
};

// Fetches the URL into the file over WinINet, through the system's proxy, over TLS for an
// "https://" address with the system's certificate checks; a redirect from TLS to plain
// HTTP is refused. Fetched only when the whole transfer succeeded within the limits and the
// server answered with the file (2xx), not with an error page. The file is replaced only
// then; otherwise it stays as it was. Returns at the time limit even when the server has
// gone silent.
ListDownload DownloadToFile(const std::string& url, const std::string& file, const ListDownloadLimits& limits = {},
                            ListCaching caching = ListCaching::fresh);

// The updater's file helpers.

// Deletes the file or the whole folder tree at `path` at once and for good, without a
// question or a progress window; read-only files go too. A link or junction, at `path` or
// anywhere inside, is deleted as itself and never entered, so nothing outside the tree is
// touched; where the system can only reach a link through its target (Wine), the link
// stays, and so do the folders above it. True when everything went.
bool DeleteFolder(const std::string& path);

// The size in bytes of the file or folder entry the name gives (taken against the current
// folder when relative), or -1 when there is none. Sizes are 64-bit: a file of 2 GiB and
// more gives its true size.
std::int64_t GetFileSizeByName(const std::string& name);

// A path as the system resolves it: made full, with "/" read as "\", "." and ".." parts
// and trailing dots and blanks taken out as when a file is opened, and short (8.3) names
// written long. A path that does not lead to a file stays in its full form.
std::wstring ResolvedPath(const std::wstring& path);

// The SHA-256 of the file, read piece by piece; nothing when it cannot be opened or read to
// its end.
std::optional<core::Sha256Digest> GetFileSha256ByName(const std::string& name);
