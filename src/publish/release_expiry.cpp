#include "publish/release_expiry.h"

#include <ctime>

namespace publish {

namespace fs = std::filesystem;

namespace {

// The local day a file was last written.
std::chrono::year_month_day writtenOn(const fs::path& path) {
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    const std::time_t time = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
    const std::tm local = *std::localtime(&time);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace

std::optional<std::chrono::year_month_day> releaseExpiry(const ExpiryRequest& request,
                                                         std::chrono::year_month_day today) {
    if (request.none) return std::nullopt;
    if (request.date) return request.date;
    return std::chrono::sys_days{today} + std::chrono::days{defaultExpiryDays};
}

std::optional<std::chrono::year_month_day> refreshedExpiry(const ExpiryRequest& request,
                                                           const core::ReleaseManifest& served,
                                                           const fs::path& folder, std::chrono::year_month_day today) {
    if (request.none || request.date) return releaseExpiry(request, today);
    if (!served.expires) return std::nullopt;
    const std::chrono::days span =
        std::chrono::sys_days{*served.expires} - std::chrono::sys_days{writtenOn(folder / core::releaseManifestName)};
    // A release signed already expired, or on its last day, gets one day at least.
    return std::chrono::sys_days{today} + std::max(span, std::chrono::days{1});
}

}  // namespace publish
