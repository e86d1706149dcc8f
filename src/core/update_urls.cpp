/*
 * Builds the updater's dated URLs and local paths by joining strings, and takes the host out of a
 * mirror line in two steps: mirrorHost cuts it out, hostLookupName strips it for the lookup.
 */
#include "core/update_urls.h"

#include "core/ansi_text.h"

#include <cstdio>

namespace core {

std::string eightDigitDate(std::chrono::year_month_day date) {
    char text[32];
    // Year, month and day take at most 6, 3 and 3 characters, so the buffer is ample even for an
    // invalid date.
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string listFileUrl(std::string_view serverUrl, std::string_view listName, std::chrono::year_month_day date) {
    return std::string(serverUrl) + std::string(listName) + "?" + eightDigitDate(date);
}

std::string updateFileUrl(std::string_view mirrorUrl, std::string_view name, std::chrono::year_month_day date) {
    return std::string(mirrorUrl) + std::string(name) + "?" + eightDigitDate(date);
}

std::string downloadTarget(std::string_view appPath, std::string_view name) {
    // The entry's folder plays no part here, so two entries of the same name share one target.
    return std::string(appPath) + std::string(downloadFolderName) + "\\" + std::string(name);
}

std::string installedPlace(std::string_view appPath, std::string_view folder, std::string_view name) {
    return std::string(appPath) + std::string(folder) + std::string(name);
}

std::string mirrorHost(std::string_view mirrorUrl, const LeadBytes& lead) {
    const std::size_t secure = findAnsi(mirrorUrl, "https://", lead);
    const std::size_t plain = findAnsi(mirrorUrl, "http://", lead);
    return TextBetween(mirrorUrl, secure < plain ? "https://" : "http://", "/", lead);
}

std::optional<std::string> hostLookupName(std::string_view host, const LeadBytes& lead) {
    std::string name = removeAllAnsi(removeAllAnsi(removeAllAnsi(host, "https://", lead), "http://", lead), "/", lead);
    if (name.size() > 255) return std::nullopt;
    return name;
}

}  // namespace core
