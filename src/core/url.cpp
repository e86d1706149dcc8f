/*
 * Takes web addresses apart for a request, puts them together again and works out where redirects
 * lead. httpAddressOf eats the text from the front: scheme, host, port, and what remains becomes
 * the object. redirectTarget hands a location that names its own host to httpAddressOf, so the
 * same checks apply to it, and builds any other one from the address that redirected.
 */
#include "core/url.h"

#include "core/ascii_case.h"
#include "core/decimal_text.h"

#include <algorithm>

namespace core {

namespace {

// The bound given to parseDecimal keeps the later cast from losing bits. Leading zeros are taken,
// so "0080" is port 80, while 0 parses and is then refused.
std::optional<std::uint16_t> portOf(std::string_view digits) {
    const std::optional<std::uint64_t> port = parseDecimal(digits, 65535, LeadingZeros::taken);
    if (!port || *port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

}  // namespace

std::string hostOf(std::string_view url) {
    size_t scheme = url.find("://");
    size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/:?#", start);
    return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::optional<HttpAddress> httpAddressOf(std::string_view url) {
    HttpAddress address;
    if (startsWithNoCase(url, "http://")) {
        url.remove_prefix(7);
    } else if (startsWithNoCase(url, "https://")) {
        url.remove_prefix(8);
        address.secure = true;
        address.port = 443;
    } else if (url.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    url = url.substr(0, url.find('#'));

    size_t hostEnd = std::min(url.find_first_of("/:?"), url.size());
    address.host = std::string(url.substr(0, hostEnd));
    if (address.host.empty()) return std::nullopt;
    url.remove_prefix(hostEnd);
    if (!url.empty() && url.front() == ':') {
        // The port's end is counted from the colon: in ":8080/x" it is 5, and the four digits lie
        // between.
        size_t portEnd = std::min(url.find_first_of("/?"), url.size());
        std::optional<std::uint16_t> port = portOf(url.substr(1, portEnd - 1));
        if (!port) return std::nullopt;
        address.port = *port;
        url.remove_prefix(portEnd);
    }
    address.object = url.empty() || url.front() != '/' ? "/" + std::string(url) : std::string(url);
    return address;
}

std::string urlOf(const HttpAddress& address) {
    const std::uint16_t schemePort = address.secure ? 443 : 80;
    std::string url = (address.secure ? "https://" : "http://") + address.host;
    if (address.port != schemePort) url += ":" + std::to_string(address.port);
    return url + address.object;
}

std::optional<HttpAddress> redirectTarget(const HttpAddress& from, std::string_view location) {
    location = location.substr(0, location.find('#'));
    std::optional<HttpAddress> target;
    const size_t scheme = location.find("://");
    if (scheme != std::string_view::npos && scheme < location.find_first_of("/?")) {
        target = httpAddressOf(location);
    } else if (location.starts_with("//")) {
        target = httpAddressOf((from.secure ? "https:" : "http:") + std::string(location));
    } else if (!location.empty()) {
        // Starting from a copy keeps the host, the port and TLS; only the object changes.
        target = from;
        if (location.front() == '/') {
            target->object = std::string(location);
        } else {
            // The query is cut off first, as it may hold a "/" of its own: from "/a/b?x=/y", the
            // location "c" leads to "/a/c".
            const std::string_view path = std::string_view(from.object).substr(0, from.object.find('?'));
            target->object = std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
        }
    }
    if (target && from.secure && !target->secure) return std::nullopt;
    return target;
}

}  // namespace core
