/*
 * Checks the decision to keep or take back a release after its health check, and the text that
 * records refused releases. Tables go through the verdict, the parser of the configured seconds
 * and the comparison of releases, while the record is written and read back as a round trip. The
 * functions called here take plain values, so no process is started and no time passes.
 */
#include "core/health_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::HealthVerdict;
using core::HealthWatch;

TEST(HealthCheck, VerdictsAsATable) {
    struct Case {
        const char* what;
        // By the rows: seconds asked for, release installed, program started, exit code if it has
        // ended, milliseconds passed. Ten seconds end at 10000, so 9999 still watches.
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
    // Refusal is nullopt, distinct from the 0 that empty text gives. 86401 is one second past the
    // longest wait taken.
    for (const char* refused : {"86401", "99999", "123456", "-1", "+5", " 5", "5 ", "1.5", "ten", "0x10"})
        EXPECT_EQ(core::parseHealthCheckSeconds(refused), std::nullopt) << refused;
}

using Places = std::set<core::ReleasePlace>;

TEST(HealthCheck, RefusedReleasesReadBackAsWritten) {
    // Listed out of order on purpose: the text comes out by keys version, then by release as a
    // number, so 7 stands before 12.
    const Places releases{{0, 3}, {0, 12}, {2, 7}, {1, 7}, {0, 7}};
    EXPECT_EQ(core::refusedReleasesText(releases), "3\r\n7\r\n12\r\n1:7\r\n2:7\r\n");
    EXPECT_EQ(core::parseRefusedReleases(core::refusedReleasesText(releases)), releases);
    EXPECT_EQ(core::parseRefusedReleases(""), Places{});
    // A record written before places were kept: numbers alone, each under keys version 0.
    EXPECT_EQ(core::parseRefusedReleases("3\r\n12\r\n"), (Places{{0, 3}, {0, 12}}));
    // Each set has one spelling: "0:3" is refused because keys version 0 is written bare, and a
    // last line without its CRLF counts as cut short.
    for (const char* refused : {"3", "3\n", "03\r\n", "3\r\n\r\n", "x\r\n", "0\r\n", "-3\r\n", "0:3\r\n", "2:\r\n",
                                ":3\r\n", "2:3:4\r\n", "02:3\r\n", "2 :3\r\n", "2:3"})
        EXPECT_EQ(core::parseRefusedReleases(refused), std::nullopt) << refused;
}

// The thief's release 5 under keys version 1 refused; the publisher's 5 under version 2 is
// not, with a root. An old record's number refuses keys version 0 alone.
TEST(HealthCheck, RefusedReleasesAreComparedByPlaceUnderARoot) {
    const Places refused{{1, 5}, {0, 9}};
    // Without byPlace the keys version is ignored: {2, 5} is refused because {1, 5} holds the same
    // number.
    const struct {
        core::ReleasePlace release;
        bool byPlace;
        bool refuses;
    } cases[] = {
        {{1, 5}, true, true},  {{2, 5}, true, false}, {{0, 5}, true, false}, {{1, 6}, true, false},
        {{0, 9}, true, true},  {{1, 9}, true, false}, {{2, 5}, false, true}, {{0, 5}, false, true},
        {{3, 9}, false, true}, {{1, 6}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::refusesRelease(refused, c.release, c.byPlace), c.refuses)
            << c.release.keysVersion << ":" << c.release.release << (c.byPlace ? " by place" : " by number");
    }
}

}  // namespace
