/*
 * Checks the text list of patches and compressed files, the order in which downloads are offered,
 * and the rounding of sizes for display. parsePatchList turns lines of file, base, served name,
 * size and digest into rows, or gives a refusal and no rows at all; patchListText writes rows back
 * as text. downloadChoices takes such rows together with the plain file and the installed file's
 * digest, leaves out the rows that do not apply, and sorts the rest by the bytes still to fetch.
 */
#include "core/patch_list.h"

#include "core/delta_codec.h"

#include <gtest/gtest.h>

#include <ostream>

namespace core {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of the
// enum. A failed comparison then prints the reason in words.
void PrintTo(PatchListRefusal refusal, std::ostream* out) { *out << patchListReason(refusal); }

}  // namespace core

namespace {

using core::DownloadKind;
using core::PatchListRefusal;

const std::string hexA(64, 'a');
const std::string hexB(64, 'b');
const std::string hexC(64, 'c');

// value() throws when the text is no digest, so a mistyped constant fails the test instead of
// comparing two empty digests.
core::Sha256Digest digestOf(const std::string& hex) { return core::parseSha256Field(hex).digest.value(); }

TEST(PatchList, ReadsPatchesAndCompressedFiles) {
    // One text covers the forms a line may take: CRLF and LF endings, a blank line between rows, a
    // last line without an ending, an empty base, a size of 0 and a digest with capital letters.
    // That last digest is 32 digits of hexA and 32 more, 64 in all.
    const std::string text = "update.exe|" + hexA + "|delta/p1.zst|10078|" + hexB + "\r\n\r\n" +
                             "update.exe||delta/w.zst|611453|" + hexC + "\n" + "数据.dat|" + hexB + "|delta/0-9_a.b|0|" +
                             hexA.substr(0, 32) + "ABCDEF0123456789ABCDEF0123456789";
    const core::PatchListParse parse = core::parsePatchList(text);
    // Stops the test here on a refusal, since the lines below dereference the rows.
    ASSERT_TRUE(parse.rows) << core::patchListReason(parse.refusal);
    ASSERT_EQ(parse.rows->size(), 3u);
    const core::PatchListRow& patch = (*parse.rows)[0];
    EXPECT_EQ(patch.file, "update.exe");
    EXPECT_EQ(patch.base, digestOf(hexA));
    EXPECT_EQ(patch.servedName, "delta/p1.zst");
    EXPECT_EQ(patch.size, 10078u);
    EXPECT_EQ(patch.digest, digestOf(hexB));
    // An empty base field is valid and means that the file needs no installed version: it is the
    // compressed file, not a patch.
    EXPECT_FALSE((*parse.rows)[1].base);
    EXPECT_EQ((*parse.rows)[2].file, "数据.dat");
    EXPECT_EQ((*parse.rows)[2].size, 0u);
    // What the publisher writes reads back as it was.
    EXPECT_EQ(core::patchListText(*core::parsePatchList(core::patchListText(*parse.rows)).rows),
              core::patchListText(*parse.rows));
}

TEST(PatchList, EmptyListHasNoRows) {
    const core::PatchListParse parse = core::parsePatchList("\r\n");
    // A list without lines is a success with an empty vector, which is not the same as a refusal,
    // where rows holds nothing.
    ASSERT_TRUE(parse.rows);
    EXPECT_TRUE(parse.rows->empty());
}

TEST(PatchList, Refusals) {
    // Starts with its own separator, so a case can vary the file and base in front of it and keep
    // the other fields valid.
    const std::string good = "|delta/p.zst|10|" + hexB;
    struct Case {
        // Each line has one thing wrong with it, so that the expected refusal is the only one that
        // fits. hexA without its first digit has 63, and a space in front makes 64 characters but
        // still no digest. A served name of 201 characters is too long, and 18446744073709551616
        // is 2^64, one more than a 64-bit size can hold.
        std::string line;
        PatchListRefusal refusal;
    } cases[] = {
        {"a.exe|" + hexA + good + "|", PatchListRefusal::fieldCount},
        {"a.exe|" + hexA + "|delta/p.zst|10", PatchListRefusal::fieldCount},
        {"a.exe", PatchListRefusal::fieldCount},
        {"|" + hexA + good, PatchListRefusal::emptyFile},
        {"a.exe|" + hexA.substr(1) + good, PatchListRefusal::badBase},
        {"a.exe| " + hexA.substr(1) + good, PatchListRefusal::badBase},
        {"a.exe|" + hexA + "||10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|../p.zst|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|delta/../../p|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|/p.zst|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|delta//p.zst|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|delta/P.zst|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|http://x/p|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|p.zst?a=1|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|delta\\p.zst|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|p%2e.zst|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|" + std::string(201, 'p') + "|10|" + hexB, PatchListRefusal::badServedName},
        {"a.exe|" + hexA + "|p.zst||" + hexB, PatchListRefusal::badSize},
        {"a.exe|" + hexA + "|p.zst|010|" + hexB, PatchListRefusal::badSize},
        {"a.exe|" + hexA + "|p.zst|-1|" + hexB, PatchListRefusal::badSize},
        {"a.exe|" + hexA + "|p.zst|1,000|" + hexB, PatchListRefusal::badSize},
        {"a.exe|" + hexA + "|p.zst|18446744073709551616|" + hexB, PatchListRefusal::badSize},
        {"a.exe|" + hexA + "|p.zst|10|", PatchListRefusal::badDigest},
        {"a.exe|" + hexA + "|p.zst|10|" + hexB + " ", PatchListRefusal::badDigest},
    };
    for (const Case& c : cases) {
        // The bad line comes after a good one: a single refused line voids the whole list, and the
        // row already read is not handed out.
        const std::string text = "ok.exe||delta/w.zst|5|" + hexC + "\r\n" + c.line + "\r\n";
        const core::PatchListParse parse = core::parsePatchList(text);
        EXPECT_FALSE(parse.rows) << c.line;
        EXPECT_EQ(parse.refusal, c.refusal) << c.line;
    }
}

TEST(PatchList, RefusesTwoLinesForOneFileAndBase) {
    // The rule holds for an empty base too: a file may have one compressed form. The two lines
    // differ in served name, size and digest, so only file and base make them a repeat.
    for (const std::string& base : {hexA, std::string()}) {
        const std::string line = "a.exe|" + base + "|delta/p.zst|10|" + hexB + "\r\n";
        const std::string other = "a.exe|" + base + "|delta/q.zst|11|" + hexC + "\r\n";
        const core::PatchListParse parse = core::parsePatchList(line + other);
        EXPECT_FALSE(parse.rows);
        EXPECT_EQ(parse.refusal, PatchListRefusal::repeated);
    }
    // Another base, or another file, is another line.
    EXPECT_TRUE(core::parsePatchList("a.exe|" + hexA + "|delta/p|1|" + hexB + "\na.exe|" + hexB + "|delta/q|1|" + hexB +
                                     "\nb.exe|" + hexA + "|delta/r|1|" + hexB)
                    .rows);
}

// A way after the file's name: a line of its own beside the zstd patch from the same base.
// An updater that knows no ways sees a file of another name and passes the line over.
TEST(PatchList, WaysAreReadApartFromTheFileName) {
    // The way is what follows the colon in the first field. "future" stands for a way that the
    // parser has no knowledge of; it is kept in the row, not refused, so that a newer list can
    // still be read.
    const std::string text = "a.exe|" + hexA + "|delta/p|9|" + hexB + "\r\n" + "a.exe:match|" + hexA + "|delta/m|5|" +
                             hexB + "\r\n" + "a.exe:future|" + hexA + "|delta/f|1|" + hexB + "\r\n";
    const core::PatchListParse parse = core::parsePatchList(text);
    ASSERT_TRUE(parse.rows) << core::patchListReason(parse.refusal);
    ASSERT_EQ(parse.rows->size(), 3u);
    EXPECT_EQ((*parse.rows)[0].way, "");
    EXPECT_EQ((*parse.rows)[1].file, "a.exe");
    EXPECT_EQ((*parse.rows)[1].way, core::matchWay);
    EXPECT_EQ((*parse.rows)[2].way, "future");
    // Holds to the byte because the text uses CRLF after each line, as the writer does, and
    // because the way is put back behind the file name.
    EXPECT_EQ(core::patchListText(*parse.rows), text);
    // File, way and base together must be unique. The first and second lines share file and base
    // and are accepted; a second "match" line for them is refused although its name, size and
    // digest differ.
    const core::PatchListParse twice = core::parsePatchList(text + "a.exe:match|" + hexA + "|delta/n|6|" + hexC);
    EXPECT_EQ(twice.refusal, PatchListRefusal::repeated);
    EXPECT_FALSE(twice.rows);
    // With the way split off nothing is left of the name, so the field counts as empty although it
    // has text in it.
    const core::PatchListParse nameless = core::parsePatchList(":match|" + hexA + "|delta/m|5|" + hexB);
    EXPECT_EQ(nameless.refusal, PatchListRefusal::emptyFile);
    EXPECT_FALSE(nameless.rows);
}

// Four rows for the choice to sort through. The rows for base hexB and for other.exe have size 1,
// so they would come first if the base or the file name were not compared.
std::vector<core::PatchListRow> rowsFor(std::uint64_t patchSize, std::uint64_t compressedSize) {
    // The compressed file first, so that the order of a tie is the choice's, not the list's.
    return {
        {.file = "a.exe", .base = std::nullopt, .servedName = "delta/whole", .size = compressedSize, .digest = digestOf(hexC)},
        {.file = "a.exe", .base = digestOf(hexA), .servedName = "delta/from-a", .size = patchSize, .digest = digestOf(hexC)},
        {.file = "a.exe", .base = digestOf(hexB), .servedName = "delta/from-b", .size = 1, .digest = digestOf(hexC)},
        {.file = "other.exe", .base = digestOf(hexA), .servedName = "delta/other", .size = 1, .digest = digestOf(hexC)},
    };
}

std::vector<std::string> namesOf(const std::vector<core::DownloadChoice>& choices) {
    std::vector<std::string> names;
    for (const core::DownloadChoice& choice : choices) names.push_back(choice.servedName);
    return names;
}

TEST(DownloadChoices, SmallestFirstByTheInstalledFile) {
    const core::DownloadChoice plain{.kind = DownloadKind::plain, .servedName = "a.exe", .size = 1000, .digest = std::nullopt};
    using Names = std::vector<std::string>;
    struct Case {
        std::string what;
        std::uint64_t patchSize, compressedSize;
        // Digest of the file that is installed now. A patch is offered only when its base equals
        // this; hexC is no row's base, so it leaves the same choices as no installed file.
        std::optional<core::Sha256Digest> installed;
        // Also the size of the finished file, which decides whether patches are considered: at
        // patchableFileSizeLimit the patch is still offered, one byte above it only the compressed
        // and the plain file are.
        std::uint64_t plainSize;
        Names names;
        // Subtracted from the plain size before ranking. With 500 of 1000 held, 500 are left and
        // beat the compressed 600; with 400 held, 600 are left, and the tie goes to the compressed
        // file. The patch of 10 stays ahead either way.
        std::uint64_t plainHeld = 0;  // bytes of a resumable plain download
    } cases[] = {
        {"patch, compressed, plain", 10, 600, digestOf(hexA), 1000, {"delta/from-a", "delta/whole", "a.exe"}},
        {"another installed file: no patch", 10, 600, digestOf(hexC), 1000, {"delta/whole", "a.exe"}},
        {"no installed file: no patch", 10, 600, std::nullopt, 1000, {"delta/whole", "a.exe"}},
        {"a patch larger than the compressed file", 700, 600, digestOf(hexA), 1000,
         {"delta/whole", "delta/from-a", "a.exe"}},
        {"an incompressible file", 10, 1010, digestOf(hexA), 1000, {"delta/from-a", "a.exe", "delta/whole"}},
        {"ties: patch, compressed, plain", 1000, 1000, digestOf(hexA), 1000, {"delta/from-a", "delta/whole", "a.exe"}},
        {"a file too large to patch", 10, 600, digestOf(hexA), core::patchableFileSizeLimit + 1,
         {"delta/whole", "a.exe"}},
        {"the largest file that is patched", 10, 600, digestOf(hexA), core::patchableFileSizeLimit,
         {"delta/from-a", "delta/whole", "a.exe"}},
        {"a cut plain download with less left than the compressed file", 10, 600, std::nullopt, 1000,
         {"a.exe", "delta/whole"}, 500},
        {"a cut plain download with as much left as the compressed file", 10, 600, std::nullopt, 1000,
         {"delta/whole", "a.exe"}, 400},
        {"a cut plain download with more left than the patch", 10, 600, digestOf(hexA), 1000,
         {"delta/from-a", "a.exe", "delta/whole"}, 500},
    };
    for (const Case& c : cases) {
        // Only the size changes from case to case, so the shared plain choice is copied and stays
        // as it is.
        core::DownloadChoice sized = plain;
        sized.size = c.plainSize;
        const std::vector<core::DownloadChoice> choices = core::downloadChoices(rowsFor(c.patchSize, c.compressedSize),
                                                                                sized, c.installed, c.plainHeld);
        EXPECT_EQ(namesOf(choices), c.names) << c.what;
    }
}

TEST(DownloadChoices, ChoicesCarryWhatTheDownloadMustBe) {
    // The plain digest is hexB while the rows carry hexC, so a digest below shows whether it came
    // from the plain file or from the list.
    const core::DownloadChoice plain{.kind = DownloadKind::plain, .servedName = "a.exe", .size = 1000,
                                     .digest = digestOf(hexB)};
    const std::vector<core::DownloadChoice> choices = core::downloadChoices(rowsFor(10, 600), plain, digestOf(hexA));
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].kind, DownloadKind::patch);
    EXPECT_EQ(choices[0].size, 10u);
    EXPECT_EQ(choices[0].digest, digestOf(hexC));
    EXPECT_EQ(choices[1].kind, DownloadKind::compressed);
    EXPECT_EQ(choices[2].kind, DownloadKind::plain);
    EXPECT_EQ(choices[2].digest, digestOf(hexB));
    // Without a patch list only the plain file is left.
    EXPECT_EQ(namesOf(core::downloadChoices({}, plain, digestOf(hexA))), std::vector<std::string>{"a.exe"});
}

// The match patch is ranked by its size among the others (after the zstd patch at a tie);
// a line of a way this updater does not know is never a choice, however small.
TEST(DownloadChoices, MatchPatchRankedBySizeUnknownWaysSkipped) {
    const core::DownloadChoice plain{.kind = DownloadKind::plain, .servedName = "a.exe", .size = 1000, .digest = std::nullopt};
    // Adds an unknown way of size 1 and a match patch of size 2 from another base. Both are
    // smaller than anything valid, so either would be first in the result if it were not left out.
    const auto withMatch = [](std::uint64_t matchSize, std::uint64_t patchSize) {
        std::vector<core::PatchListRow> rows = rowsFor(patchSize, 600);
        rows.push_back({.file = "a.exe", .way = "future", .base = digestOf(hexA), .servedName = "delta/future", .size = 1,
                        .digest = digestOf(hexC)});
        rows.push_back({.file = "a.exe", .way = std::string(core::matchWay), .base = digestOf(hexA),
                        .servedName = "delta/match", .size = matchSize, .digest = digestOf(hexC)});
        rows.push_back({.file = "a.exe", .way = std::string(core::matchWay), .base = digestOf(hexB),
                        .servedName = "delta/match-b", .size = 2, .digest = digestOf(hexC)});
        return rows;
    };
    using Names = std::vector<std::string>;
    // Sorted by size: 20 for the match patch, 50 for the zstd patch, 600 compressed, 1000 plain.
    const std::vector<core::DownloadChoice> smallest = core::downloadChoices(withMatch(20, 50), plain, digestOf(hexA));
    EXPECT_EQ(namesOf(smallest), (Names{"delta/match", "delta/from-a", "delta/whole", "a.exe"}));
    EXPECT_EQ(smallest[0].kind, DownloadKind::matchPatch);
    EXPECT_EQ(smallest[1].kind, DownloadKind::patch);
    EXPECT_EQ(namesOf(core::downloadChoices(withMatch(50, 50), plain, digestOf(hexA))),
              (Names{"delta/from-a", "delta/match", "delta/whole", "a.exe"}));
    // A match patch needs its base just as a zstd patch does, so without an installed file both
    // drop out.
    EXPECT_EQ(namesOf(core::downloadChoices(withMatch(20, 50), plain, std::nullopt)), (Names{"delta/whole", "a.exe"}));
}

TEST(KilobytesText, RoundsAndGroupsThousands) {
    EXPECT_EQ(core::kilobytesText(0), "0 KB");
    EXPECT_EQ(core::kilobytesText(1), "1 KB");
    // 511 / 1024 is below one half and would round to 0; a size above zero is shown as at least 1
    // KB.
    EXPECT_EQ(core::kilobytesText(511), "1 KB");
    EXPECT_EQ(core::kilobytesText(1535), "1 KB");
    // Halves round up: 1535 / 1024 is just under 1.5 and gives 1, 1536 / 1024 is exactly 1.5 and
    // gives 2.
    EXPECT_EQ(core::kilobytesText(1536), "2 KB");
    EXPECT_EQ(core::kilobytesText(10078), "10 KB");
    // 1791440 / 1024 is about 1749.5 but just below it, so it rounds down to 1749, which then gets
    // its comma.
    EXPECT_EQ(core::kilobytesText(1791440), "1,749 KB");
    EXPECT_EQ(core::kilobytesText(1024ull * 1000000), "1,000,000 KB");
    EXPECT_EQ(core::kilobytesText(1024ull * 999), "999 KB");
}

}  // namespace
