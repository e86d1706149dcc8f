#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The host name of a web address: what lies between "://" (if any) and the next "/",
// ":", "?" or "#".
std::string hostOf(std::string_view url);

// Where an HTTP request for a web address goes: over TLS or not, host, port (80, or 443
// over TLS, unless the address names another) and the object, its path and query ("/"
// when it has none).
struct HttpAddress {
    bool secure = false;
    std::string host;
    std::uint16_t port = 80;
    std::string object;
};

// "http://" or "https://" (either in any case), or no scheme at all, which is plain HTTP.
// None for an address of another scheme, without a host, or with a port that is not a
// number from 1 to 65535. A fragment ("#...") never goes to the server.
std::optional<HttpAddress> httpAddressOf(std::string_view url);

// The address again as text: "http://" or "https://", host, ":" port when it is not the
// scheme's own, and the object.
std::string urlOf(const HttpAddress& address);

// Where a redirect from `from` with the Location header `location` leads: an absolute
// address, one without a scheme ("//host/..."), or a path on the same server ("/x", or
// one relative to the object's folder). None when it leads nowhere that can be
// requested, and when it would leave TLS for plain HTTP: what was asked for over TLS is
// never fetched in the clear. Plain HTTP to TLS is taken.
std::optional<HttpAddress> redirectTarget(const HttpAddress& from, std::string_view location);

}  // namespace core
