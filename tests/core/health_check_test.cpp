#include "core/health_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::HealthVerdict;
using core::HealthWatch;

TEST(HealthCheck, VerdictsAsATable) {
    struct Case {
        const char* what;
        HealthWatch watch;
        HealthVerdict verdict;
    };
    const Case cases[] = {
        {"HealthCheckSeconds absent", {0, true, true, 3, 100}, HealthVerdict::notAsked},
        {"no release installed", {10, false, true, 3, 100}, HealthVerdict::notAsked},
        {"exit 0 early", {10, true, true, 0, 100}, HealthVerdict::confirmed},
        {"non-zero early", {10, true, true, 3, 100}, HealthVerdict::takenBack},
        {"a crash's code", {10, true, true, 0xC0000005u, 9999}, HealthVerdict::takenBack},
        {"still running", {10, true, true, std::nullopt, 9999}, HealthVerdict::watching},
        {"still running at the end", {10, true, true, std::nullopt, 10000}, HealthVerdict::confirmed},
        {"never started", {10, true, false, std::nullopt, 0}, HealthVerdict::takenBack},
    };
    for (const Case& c : cases) EXPECT_EQ(core::healthVerdict(c.watch), c.verdict) << c.what;
}

TEST(HealthCheck, SecondsAreDecimalDigitsUpToADay) {
    EXPECT_EQ(core::parseHealthCheckSeconds(""), 0u);
    EXPECT_EQ(core::parseHealthCheckSeconds("0"), 0u);
    EXPECT_EQ(core::parseHealthCheckSeconds("15"), 15u);
    EXPECT_EQ(core::parseHealthCheckSeconds("86400"), 86400u);
    // A person may pad the number with zeros, as many as they like.
    EXPECT_EQ(core::parseHealthCheckSeconds("00060"), 60u);
    EXPECT_EQ(core::parseHealthCheckSeconds("000060"), 60u);
    for (const char* refused : {"86401", "99999", "123456", "-1", "+5", " 5", "5 ", "1.5", "ten", "0x10"})
        EXPECT_EQ(core::parseHealthCheckSeconds(refused), std::nullopt) << refused;
}

TEST(HealthCheck, RefusedReleasesReadBackAsWritten) {
    const std::set<core::ReleaseNumber> releases{3, 12, 7};
    EXPECT_EQ(core::refusedReleasesText(releases), "3\r\n7\r\n12\r\n");
    EXPECT_EQ(core::parseRefusedReleases(core::refusedReleasesText(releases)), releases);
    EXPECT_EQ(core::parseRefusedReleases(""), std::set<core::ReleaseNumber>{});
    for (const char* refused : {"3", "3\n", "03\r\n", "3\r\n\r\n", "x\r\n", "0\r\n", "-3\r\n"})
        EXPECT_EQ(core::parseRefusedReleases(refused), std::nullopt) << refused;
}

}  // namespace
