/*
 * Checks which machines core::rolloutTakes lets into a release at a given percentage, and how
 * machine numbers are read and written as text. release() builds a manifest and machine() turns a
 * loop index into a well-spread number, so the share tests can count decisions over thousands of
 * made-up machines. Those counts repeat from run to run, since only the last test draws a random
 * number.
 */
#include "core/rollout.h"

#include "core/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A release of the lists `files` names, at `percent`.
core::ReleaseManifest release(core::ReleaseNumber number, std::optional<unsigned> percent,
                              const std::string& files = "a.dat|4|\r\n") {
    core::ReleaseManifest manifest;
    manifest.release = number;
    manifest.rollout = percent;
    // The digest of updatelist.txt follows `files`, so another `files` string gives a manifest
    // with other lists, while `number` and `percent` leave both digests alone.
    manifest.listDigests = {{"serverurl.txt", core::sha256("servers")}, {"updatelist.txt", core::sha256(files)}};
    return manifest;
}

// Spread like random numbers, as the updater draws them.
core::MachineNumber machine(int i) { return static_cast<core::MachineNumber>(i) * 0x9E3779B97F4A7C15u + 12345; }

TEST(Rollout, TakesTheShareOfMachinesItNames) {
    const struct {
        unsigned percent;
        int least;
        int most;
    } cases[] = {{1, 50, 150}, {10, 900, 1100}, {50, 4900, 5100}, {99, 9800, 9950}};
    for (const auto& c : cases) {
        int taken = 0;
        // A true result adds one, so `taken` is out of 10000: 10 percent should give about 1000,
        // and 900 to 1100 passes.
        for (int i = 0; i < 10000; ++i) taken += core::rolloutTakes(machine(i), release(7, c.percent));
        EXPECT_GE(taken, c.least) << c.percent << " %";
        EXPECT_LE(taken, c.most) << c.percent << " %";
    }
}

TEST(Rollout, TheSameMachineDecidesTheSameForTheSameRelease) {
    int differs = 0;
    for (int i = 0; i < 1000; ++i) {
        const bool first = core::rolloutTakes(machine(i), release(41, 30));
        EXPECT_EQ(core::rolloutTakes(machine(i), release(41, 30)), first);
        // A higher percentage keeps every machine the lower one took.
        if (first) {
            EXPECT_TRUE(core::rolloutTakes(machine(i), release(41, 31)));
        }
        // Two independent draws at 30 percent disagree for 2 * 0.3 * 0.7 = 42 percent of machines,
        // about 420 of 1000. An unchanged draw would leave `differs` at 0.
        differs += first != core::rolloutTakes(machine(i), release(42, 30, "a.dat|5|\r\n"));
    }
    // A release with other files draws its share anew.
    EXPECT_GT(differs, 200);
}

// A rollout widened as "refresh" widens it: a higher number, a new keys version and expiry,
// the same lists. No machine inside is drawn out.
TEST(Rollout, WideningKeepsEveryMachineThatWasInside) {
    core::ReleaseManifest tenth = release(7, 10u);
    core::ReleaseManifest half = tenth;
    half.release = 8;
    half.keysVersion = 2;
    half.expires = std::chrono::year_month_day{std::chrono::year{2027}, std::chrono::month{3}, std::chrono::day{1}};
    half.rollout = 50u;
    core::ReleaseManifest whole = half;
    whole.release = 9;
    whole.rollout = 100u;
    int inTenth = 0, inHalf = 0, drawnOut = 0;
    for (int i = 0; i < 10000; ++i) {
        const bool atTenth = core::rolloutTakes(machine(i), tenth);
        const bool atHalf = core::rolloutTakes(machine(i), half);
        inTenth += atTenth;
        inHalf += atHalf;
        // A machine adds at most one here, as the first term needs it outside `half` and the
        // second needs it inside.
        drawnOut += (atTenth && !atHalf) + (atHalf && !core::rolloutTakes(machine(i), whole));
    }
    EXPECT_EQ(drawnOut, 0);
    EXPECT_GE(inTenth, 900);
    EXPECT_GE(inHalf, 4900);
    EXPECT_LE(inHalf, 5100);
}

TEST(Rollout, EveryMachineTakesAReleaseWithoutOrAtAHundred) {
    // The smallest numbers and the one with all bits set, where a share computed from the number
    // would be most likely to go wrong at the edge.
    for (core::MachineNumber machine : {core::MachineNumber{0}, core::MachineNumber{1}, ~core::MachineNumber{0}}) {
        EXPECT_TRUE(core::rolloutTakes(machine, release(1, std::nullopt)));
        EXPECT_TRUE(core::rolloutTakes(machine, release(1, 100u)));
    }
}

TEST(Rollout, MachineNumbersHaveOneSpelling) {
    const struct {
        std::string text;
        std::optional<core::MachineNumber> number;
    } cases[] = {
        {"0", 0u}, {"18446744073709551615", 18446744073709551615u}, {"42", 42u},
        {"18446744073709551616", {}}, {"042", {}}, {"", {}}, {" 1", {}}, {"1\r\n", {}}, {"-1", {}},
    };
    // 18446744073709551615 is 2^64 - 1, the largest number taken; one more must be refused, not
    // wrapped round to 0.
    for (const auto& c : cases) EXPECT_EQ(core::parseMachineNumber(c.text), c.number) << c.text;
    const core::MachineNumber drawn = core::randomMachineNumber();
    EXPECT_EQ(core::parseMachineNumber(core::machineNumberText(drawn)), drawn);
}

}  // namespace
