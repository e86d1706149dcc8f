#include "core/rollout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Rollout, TakesTheShareOfMachinesItNames) {
    const struct {
        unsigned percent;
        int least;
        int most;
    } cases[] = {{1, 0, 200}, {10, 900, 1100}, {50, 4900, 5100}, {99, 9800, 10000}};
    for (const auto& c : cases) {
        int taken = 0;
        for (core::MachineNumber machine = 0; machine < 10000; ++machine) {
            // Spread like random numbers, as the updater draws them.
            taken += core::rolloutTakes(machine * 0x9E3779B97F4A7C15u, 7, c.percent);
        }
        EXPECT_GE(taken, c.least) << c.percent << " %";
        EXPECT_LE(taken, c.most) << c.percent << " %";
    }
}

TEST(Rollout, TheSameMachineDecidesTheSameForTheSameRelease) {
    int differs = 0;
    for (core::MachineNumber machine = 0; machine < 1000; ++machine) {
        const core::MachineNumber drawn = machine * 0x9E3779B97F4A7C15u + 12345;
        const bool first = core::rolloutTakes(drawn, 41, 30);
        EXPECT_EQ(core::rolloutTakes(drawn, 41, 30), first);
        // A higher percentage keeps every machine the lower one took.
        if (first) {
            EXPECT_TRUE(core::rolloutTakes(drawn, 41, 31));
        }
        differs += first != core::rolloutTakes(drawn, 42, 30);
    }
    // Each release draws its share anew.
    EXPECT_GT(differs, 200);
}

TEST(Rollout, EveryMachineTakesAReleaseWithoutOrAtAHundred) {
    for (core::MachineNumber machine : {core::MachineNumber{0}, core::MachineNumber{1}, ~core::MachineNumber{0}}) {
        EXPECT_TRUE(core::rolloutTakes(machine, 1, std::nullopt));
        EXPECT_TRUE(core::rolloutTakes(machine, 1, 100u));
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
    for (const auto& c : cases) EXPECT_EQ(core::parseMachineNumber(c.text), c.number) << c.text;
    const core::MachineNumber drawn = core::randomMachineNumber();
    EXPECT_EQ(core::parseMachineNumber(core::machineNumberText(drawn)), drawn);
}

}  // namespace
