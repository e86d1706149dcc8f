#include "core/url.h"

#include <algorithm>

namespace core {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

std::optional<std::uint16_t> portOf(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string hostOf(std::string_view url) {
    size_t scheme = url.find("://");
    size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/:?#", start);
    return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::optional<HttpAddress> httpAddressOf(std::string_view url) {
    if (startsWithNoCase(url, "http://"))
        url.remove_prefix(7);
    else if (url.find("://") != std::string_view::npos)
        return std::nullopt;
    url = url.substr(0, url.find('#'));

    size_t hostEnd = std::min(url.find_first_of("/:?"), url.size());
    HttpAddress address;
    address.host = std::string(url.substr(0, hostEnd));
    if (address.host.empty()) return std::nullopt;
    url.remove_prefix(hostEnd);
    if (!url.empty() && url.front() == ':') {
        size_t portEnd = std::min(url.find_first_of("/?"), url.size());
        std::optional<std::uint16_t> port = portOf(url.substr(1, portEnd - 1));
        if (!port) return std::nullopt;
        address.port = *port;
        url.remove_prefix(portEnd);
    }
    address.object = url.empty() || url.front() != '/' ? "/" + std::string(url) : std::string(url);
    return address;
}

}  // namespace core
