#include "core/folder_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::FolderIdentity;
using core::identityFromIndex;

// A 128-bit ID as file systems with long IDs give it: low and high halves, little-endian.
FolderIdentity wide(std::uint64_t serial, std::uint64_t low, std::uint64_t high) {
    FolderIdentity identity;
    identity.volumeSerial = serial;
    for (size_t i = 0; i < 8; ++i) {
        identity.fileId[i] = static_cast<std::uint8_t>(low >> (8 * i));
        identity.fileId[8 + i] = static_cast<std::uint8_t>(high >> (8 * i));
    }
    return identity;
}

TEST(FolderIdentity, OnlyAnAllZeroIdIsUnknown) {
    EXPECT_FALSE(FolderIdentity{}.known());
    EXPECT_FALSE(identityFromIndex(0x1234, 0, 0).known()) << "a serial alone names no folder";
    EXPECT_TRUE(identityFromIndex(0, 0, 1).known()) << "volumes may have the serial 0";
    EXPECT_TRUE(identityFromIndex(7, 1, 0).known());
    EXPECT_TRUE(wide(7, 0, 1).known()) << "a 128-bit ID set only in its high half";
}

TEST(FolderIdentity, SixtyFourBitIndexIsTheLowHalfOfTheWideId) {
    EXPECT_EQ(identityFromIndex(9, 0x01020304, 0x05060708), wide(9, 0x0102030405060708, 0));
    EXPECT_NE(identityFromIndex(9, 1, 2), identityFromIndex(9, 2, 1));
}

// Each step is one folder met by a walk, in walk order, with whether the walk enters it.
TEST(FolderVisits, EntersEachKnownFolderOnceAndNoUnknownLink) {
    struct Step {
        FolderIdentity identity;
        bool throughLink;
        bool entered;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"distinct folders", {{identityFromIndex(1, 0, 10), false, true}, {identityFromIndex(1, 0, 11), false, true}}},
        {"a link back to a folder already walked",
         {{identityFromIndex(1, 0, 10), false, true}, {identityFromIndex(1, 0, 11), false, true},
          {identityFromIndex(1, 0, 10), true, false}}},
        {"a link met before the real folder it names",
         {{identityFromIndex(1, 0, 10), true, true}, {identityFromIndex(1, 0, 10), false, false}}},
        {"the same file index on two volumes",
         {{identityFromIndex(1, 0, 10), false, true}, {identityFromIndex(2, 0, 10), false, true}}},
        {"128-bit IDs differing only in the high half",
         {{wide(1, 5, 1), false, true}, {wide(1, 5, 2), false, true}, {wide(1, 5, 1), true, false},
          {identityFromIndex(1, 0, 5), false, true}}},
        {"a 64-bit index met again as a 128-bit ID",
         {{identityFromIndex(1, 0, 5), false, true}, {wide(1, 5, 0), true, false}}},
        {"unknown IDs: every real folder is walked",
         {{FolderIdentity{}, false, true}, {FolderIdentity{}, false, true}, {identityFromIndex(3, 0, 0), false, true}}},
        {"unknown IDs: no link is followed",
         {{FolderIdentity{}, false, true}, {FolderIdentity{}, true, false}, {FolderIdentity{}, true, false}}},
        {"an unknown folder does not hide a known one",
         {{FolderIdentity{}, false, true}, {identityFromIndex(1, 0, 10), true, true}}},
    };
    for (const Case& c : cases) {
        core::FolderVisits visits;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(visits.enter(c.steps[i].identity, c.steps[i].throughLink), c.steps[i].entered)
                << c.name << ", step " << i;
    }
}

}  // namespace
