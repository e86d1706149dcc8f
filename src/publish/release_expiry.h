#pragma once
#include "core/release_manifest.h"

#include <chrono>
#include <filesystem>
#include <optional>

// How long a release stays installable. Every release expires unless the publisher says
// otherwise, so that nobody on the way can keep updaters on an old release for ever.
namespace publish {

inline constexpr int defaultExpiryDays = 90;

// What the command line asked: nothing (the default), a date (--expires), or no expiry at
// all (--no-expiry).
struct ExpiryRequest {
    std::optional<std::chrono::year_month_day> date;
    bool none = false;
};

// The expiry of a new release: the date asked for, none, or `defaultExpiryDays` after today.
std::optional<std::chrono::year_month_day> releaseExpiry(const ExpiryRequest& request,
                                                         std::chrono::year_month_day today);

// The expiry of a refreshed release: what was asked, or else the span the served release
// had, from the day its manifest was signed (the date of "release.txt") to its expiry,
// counted again from today. A release without expiry stays without.
std::optional<std::chrono::year_month_day> refreshedExpiry(const ExpiryRequest& request,
                                                           const core::ReleaseManifest& served,
                                                           const std::filesystem::path& folder,
                                                           std::chrono::year_month_day today);

}  // namespace publish
