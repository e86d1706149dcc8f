#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The host name of a web address: what lies between "://" (if any) and the next "/",
// ":", "?" or "#".
std::string hostOf(std::string_view url);

// Where an HTTP request for a web address goes: host, port (80 unless the address names
// another) and the object, its path and query ("/" when it has none).
struct HttpAddress {
    std::string host;
    std::uint16_t port = 80;
    std::string object;
};

// None for an address of another scheme, without a host, or with a port that is not a
// number from 1 to 65535. A fragment ("#...") never goes to the server.
std::optional<HttpAddress> httpAddressOf(std::string_view url);

}  // namespace core
