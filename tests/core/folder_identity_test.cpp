/*
 * Checks how folders are told apart by volume serial and file ID, and how a directory walk uses
 * this to enter no folder twice through links. The walks run on a fake disk, a map from path to
 * identity, and the lookup given to FolderVisits records each path it is asked for. Folders have
 * to be passed to enter in walk order, because each answer depends on those before it.
 */
#include "core/folder_identity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using core::FolderIdentity;
using core::identityFromIndex;

// A 128-bit ID as file systems with long IDs give it: low and high halves, little-endian.
FolderIdentity wide(std::uint64_t serial, std::uint64_t low, std::uint64_t high) {
    FolderIdentity identity;
    identity.volumeSerial = serial;
    // The low byte goes first: a low half of 0x0102030405060708 puts 0x08 in fileId[0] and 0x01 in
    // fileId[7], and the high half fills bytes 8 to 15 the same way.
    for (size_t i = 0; i < 8; ++i) {
        identity.fileId[i] = static_cast<std::uint8_t>(low >> (8 * i));
        identity.fileId[8 + i] = static_cast<std::uint8_t>(high >> (8 * i));
    }
    return identity;
}

const FolderIdentity kUnknown{};

TEST(FolderIdentity, OnlyAnAllZeroIdIsUnknown) {
    EXPECT_FALSE(kUnknown.known());
    EXPECT_FALSE(identityFromIndex(0x1234, 0, 0).known()) << "a serial alone names no folder";
    // Whether an identity is known rests on the file ID alone, so a serial of 0 does not matter.
    EXPECT_TRUE(identityFromIndex(0, 0, 1).known()) << "volumes may have the serial 0";
    EXPECT_TRUE(identityFromIndex(7, 1, 0).known());
    EXPECT_TRUE(wide(7, 0, 1).known()) << "a 128-bit ID set only in its high half";
}

TEST(FolderIdentity, SixtyFourBitIndexIsTheLowHalfOfTheWideId) {
    // The first index argument is the upper 32 bits and the second the lower: 0x01020304 and
    // 0x05060708 join to 0x0102030405060708. The upper half of the wide ID stays zero, so both
    // forms of one ID compare equal.
    EXPECT_EQ(identityFromIndex(9, 0x01020304, 0x05060708), wide(9, 0x0102030405060708, 0));
    EXPECT_NE(identityFromIndex(9, 1, 2), identityFromIndex(9, 2, 1));
}

// A walk's folders in walk order, with the identity each has on the fake disk, whether the
// walk reached it through a link, and whether it is to be entered.
struct Step {
    const char* folder;
    FolderIdentity identity;
    bool throughLink;
    bool entered;
};

// The lookup captures this, so a Walk must stay where it was built; a copy would still write to
// the first one's list. A path that is not on the disk makes at throw.
struct Walk {
    std::map<std::string, FolderIdentity> disk;
    std::vector<std::string> identified;
    core::FolderVisits visits{[this](const std::string& folder) {
        identified.push_back(folder);
        return disk.at(folder);
    }};
};

TEST(FolderVisits, EntersEachKnownFolderOnceAndNoLinkOfUnknownIdentity) {
    // Whichever path comes first wins: a real folder is skipped if a link has already led to it.
    // Where the identity is unknown a repeat cannot be noticed, so links, which could lead round
    // in a circle, are refused and real folders are entered. The folder with serial 3 and index 0
    // counts as unknown too, since its ID is all zero.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"distinct folders",
         {{"R\\", identityFromIndex(1, 0, 10), false, true}, {"R\\a\\", identityFromIndex(1, 0, 11), false, true},
          {"R\\l\\", identityFromIndex(1, 0, 12), true, true}}},
        {"a link back up the tree",
         {{"R\\", identityFromIndex(1, 0, 10), false, true}, {"R\\a\\", identityFromIndex(1, 0, 11), false, true},
          {"R\\a\\up\\", identityFromIndex(1, 0, 10), true, false},
          {"R\\a\\self\\", identityFromIndex(1, 0, 11), true, false}}},
        {"a link met before the real folder it names",
         {{"R\\", identityFromIndex(1, 0, 10), false, true}, {"R\\l\\", identityFromIndex(1, 0, 12), true, true},
          {"R\\b\\", identityFromIndex(1, 0, 12), false, false}}},
        {"two links to one folder",
         {{"R\\", identityFromIndex(1, 0, 10), false, true}, {"R\\l\\", identityFromIndex(1, 0, 12), true, true},
          {"R\\m\\", identityFromIndex(1, 0, 12), true, false}}},
        {"the same file index on two volumes",
         {{"R\\", identityFromIndex(1, 0, 10), false, true}, {"R\\m\\", identityFromIndex(2, 0, 10), true, true}}},
        {"128-bit IDs differing only in the high half",
         {{"R\\", wide(1, 5, 1), false, true}, {"R\\x\\", wide(1, 5, 2), true, true},
          {"R\\y\\", wide(1, 5, 1), true, false}}},
        {"a 64-bit index met again as a 128-bit ID",
         {{"R\\", identityFromIndex(1, 0, 5), false, true}, {"R\\l\\", wide(1, 5, 0), true, false}}},
        {"unknown IDs: real folders are walked, links are not",
         {{"R\\", kUnknown, false, true}, {"R\\a\\", kUnknown, false, true}, {"R\\l\\", kUnknown, true, false},
          {"R\\b\\", identityFromIndex(3, 0, 0), false, true}, {"R\\c\\", kUnknown, false, true}}},
        {"an unknown folder does not hide a known one",
         {{"R\\", kUnknown, false, true}, {"R\\l\\", identityFromIndex(1, 0, 10), true, true},
          {"R\\b\\", identityFromIndex(1, 0, 10), false, false}}},
    };
    for (const Case& c : cases) {
        // Each case gets a new walk, as the same paths and identities return in several cases.
        Walk walk;
        // The disk is filled before the first enter, because a folder may be looked up later than
        // it is entered.
        for (const Step& step : c.steps) walk.disk[step.folder] = step.identity;
        for (const Step& step : c.steps)
            EXPECT_EQ(walk.visits.enter(step.folder, step.throughLink), step.entered) << c.name << ": " << step.folder;
    }
}

TEST(FolderVisits, IdentifiesNoFolderUntilTheFirstLinkThenEveryFolder) {
    Walk walk;
    // Without links, even folders that claim one identity are distinct folders.
    const Step steps[] = {{"R\\", identityFromIndex(1, 0, 10), false, true},
                          {"R\\a\\", identityFromIndex(1, 0, 11), false, true},
                          {"R\\b\\", identityFromIndex(1, 0, 11), false, true}};
    for (const Step& step : steps) {
        walk.disk[step.folder] = step.identity;
        EXPECT_TRUE(walk.visits.enter(step.folder, step.throughLink)) << step.folder;
    }
    EXPECT_TRUE(walk.identified.empty());

    walk.disk["R\\a\\up\\"] = identityFromIndex(1, 0, 10);
    walk.disk["R\\c\\"] = identityFromIndex(1, 0, 13);
    // The first link makes the walk look up the three folders entered before it, and only then can
    // the link be recognised as leading back to R\.
    EXPECT_FALSE(walk.visits.enter("R\\a\\up\\", true));
    EXPECT_TRUE(walk.visits.enter("R\\c\\", false));
    // The earlier folders come first, in walk order, then the link, then R\c\: once a link has
    // been met, real folders are looked up too.
    EXPECT_EQ(walk.identified, (std::vector<std::string>{"R\\", "R\\a\\", "R\\b\\", "R\\a\\up\\", "R\\c\\"}));
}

}  // namespace
