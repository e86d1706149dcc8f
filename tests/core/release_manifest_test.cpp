/*
 * Checks the release manifest: its text form, the single accepted spelling of numbers and dates,
 * the record of the installed release, downgrade and expiry rules, and the digests and signatures
 * that tie lists to a manifest. A helper builds a manifest text around the SHA-256 of two small
 * lists, and another parses a text and reports a refusal as a test failure. Several tests write a
 * parsed manifest back and compare every byte, so the helper's line order must stay the one the
 * writer uses.
 */
#include "core/release_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono;

const core::Ed25519KeyPair kKey = core::ed25519KeyPair(core::Ed25519Seed{7});
// The two lists matter here only as bytes to be hashed or signed. None of these tests parses their
// lines.
const std::string kServerUrl = "http://127.0.0.1/a/\r\n";
const std::string kUpdateList = "a.exe|100|\\|" + std::string(64, '0') + "\r\n";

// `middle` goes between the release and the list digests, and each line in it must bring its own
// CRLF. An empty string gives the smallest manifest with both lists.
std::string manifestText(const std::string& middle) {
    return "format=1\r\nrelease=5\r\n" + middle + "serverurl.txt=" + core::sha256Hex(core::sha256(kServerUrl)) +
           "\r\nupdatelist.txt=" + core::sha256Hex(core::sha256(kUpdateList)) + "\r\n";
}

core::ReleaseManifest parsed(const std::string& text) {
    const core::ManifestParse parse = core::parseReleaseManifest(text);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns void and cannot be used in a
    // function with a result. After a refusal the caller gets an empty manifest and its own checks
    // go on.
    EXPECT_TRUE(parse.manifest) << text << ": " << core::manifestReason(parse.refusal);
    return parse.manifest.value_or(core::ReleaseManifest{});
}

TEST(ReleaseManifest, ReadsEveryKeyAndWritesTheSameText) {
    const std::string text = manifestText("expires=2027-02-28\r\n");
    const core::ReleaseManifest manifest = parsed(text);
    EXPECT_EQ(manifest.release, 5u);
    ASSERT_TRUE(manifest.expires);
    EXPECT_EQ(*manifest.expires, year_month_day(year{2027}, February, day{28}));
    // Fatal, so that the lookup by name below does not throw on a missing entry.
    ASSERT_EQ(manifest.listDigests.size(), 2u);
    EXPECT_EQ(manifest.listDigests.at("updatelist.txt"), core::sha256(kUpdateList));
    EXPECT_EQ(core::releaseManifestText(manifest), text);
    // LF line ends read the same; the expiry is optional.
    const core::ReleaseManifest plain = parsed("format=1\nrelease=12\nupdatelist.txt=" + std::string(64, 'A') + "\n");
    EXPECT_EQ(plain.release, 12u);
    EXPECT_FALSE(plain.expires);
}

TEST(ReleaseManifest, ReadsTheKeysVersionAndRollout) {
    const std::string text = manifestText("keys=3\r\nrollout=10\r\n");
    const core::ReleaseManifest manifest = parsed(text);
    EXPECT_EQ(manifest.keysVersion, 3u);
    EXPECT_EQ(manifest.rollout, 10u);
    EXPECT_EQ(core::releaseManifestText(manifest), text);
    // A manifest without them is one published before keys files and rollouts, and writes
    // back without them.
    const core::ReleaseManifest plain = parsed(manifestText(""));
    // Keys version 0 means the line was absent. It cannot be confused with a written value, since
    // "keys=0" is refused.
    EXPECT_EQ(plain.keysVersion, 0u);
    EXPECT_FALSE(plain.rollout);
    EXPECT_EQ(core::releaseManifestText(plain), manifestText(""));
}

TEST(ReleaseManifest, RefusesWhatIsNoManifest) {
    const std::string digest = std::string(64, 'a');
    // Values are taken as written, with no trimming: "format= 1" is an unknown format, and a
    // digest followed by a space is a bad one. Cutting one character leaves 63 hex digits where 64
    // are needed. A line with nothing before its "=" is badLine, not a list without a name. For
    // rollout, 0 and 101 lie just outside the range, and a percent sign or a leading zero is
    // refused too.
    const struct {
        std::string text;
        core::ManifestRefusal refusal;
    } cases[] = {
        {"", core::ManifestRefusal::missingFormat},
        {"release=3\r\n", core::ManifestRefusal::missingFormat},
        {"format=1\r\n", core::ManifestRefusal::missingRelease},
        {"format=1\r\nupdatelist.txt=" + digest + "\r\n", core::ManifestRefusal::missingRelease},
        {"format=2\r\nrelease=3\r\n", core::ManifestRefusal::unknownFormat},
        {"format= 1\r\nrelease=3\r\n", core::ManifestRefusal::unknownFormat},
        {"format=1\r\nrelease=3\r\nrelease=4\r\n", core::ManifestRefusal::repeatedKey},
        {"format=1\r\nrelease=3\r\nupdatelist.txt=" + digest + "\r\nupdatelist.txt=" + digest + "\r\n",
         core::ManifestRefusal::repeatedKey},
        {"format=1\r\nrelease=3\r\njust words\r\n", core::ManifestRefusal::badLine},
        {"format=1\r\nrelease=3\r\n=" + digest + "\r\n", core::ManifestRefusal::badLine},
        // An extra key is taken for a list, and its value is no SHA-256.
        {"format=1\r\nrelease=3\r\nchannel=beta\r\n", core::ManifestRefusal::badListDigest},
        {"format=1\r\nrelease=3\r\nupdatelist.txt=" + digest.substr(1) + "\r\n", core::ManifestRefusal::badListDigest},
        {"format=1\r\nrelease=3\r\nupdatelist.txt=" + digest + " \r\n", core::ManifestRefusal::badListDigest},
        {"format=1\r\nrelease=3\r\nkeys=0\r\n", core::ManifestRefusal::badKeysVersion},
        {"format=1\r\nrelease=3\r\nkeys=02\r\n", core::ManifestRefusal::badKeysVersion},
        {"format=1\r\nrelease=3\r\nkeys=1\r\nkeys=2\r\n", core::ManifestRefusal::repeatedKey},
        {"format=1\r\nrelease=3\r\nrollout=0\r\n", core::ManifestRefusal::badRollout},
        {"format=1\r\nrelease=3\r\nrollout=101\r\n", core::ManifestRefusal::badRollout},
        {"format=1\r\nrelease=3\r\nrollout=10%\r\n", core::ManifestRefusal::badRollout},
        {"format=1\r\nrelease=3\r\nrollout=050\r\n", core::ManifestRefusal::badRollout},
    };
    for (const auto& c : cases) {
        const core::ManifestParse parse = core::parseReleaseManifest(c.text);
        EXPECT_FALSE(parse.manifest) << c.text;
        EXPECT_EQ(parse.refusal, c.refusal) << c.text;
    }
}

TEST(ReleaseManifest, ReleaseNumbersAndDatesHaveOneSpelling) {
    // At most 18 digits are read, so 999999999999999999 passes and 1000000000000000000 does not,
    // although it would fit in 64 bits. The last entry is 2^64 + 1, which unchecked 64-bit
    // arithmetic would wrap round to 1. Signs, spaces and leading zeros are refused, so two
    // different texts cannot mean the same release.
    const struct {
        std::string release;
        std::optional<core::ReleaseNumber> number;
    } numbers[] = {
        {"1", 1},         {"42", 42},        {"999999999999999999", 999999999999999999u},
        {"0", {}},        {"007", {}},       {"-3", {}},
        {"+3", {}},       {" 3", {}},        {"3 ", {}},
        {"", {}},         {"3.0", {}},       {"1000000000000000000", {}},
        {"18446744073709551617", {}},
    };
    for (const auto& c : numbers) {
        EXPECT_EQ(core::parseReleaseNumber(c.release), c.number) << c.release;
        // The same spelling goes through a whole manifest, so the two readers cannot disagree. An
        // empty value counts as badRelease, not as a missing line.
        const core::ManifestParse parse = core::parseReleaseManifest("format=1\r\nrelease=" + c.release + "\r\n");
        EXPECT_EQ(parse.manifest.has_value(), c.number.has_value()) << c.release;
        if (!c.number) {
            EXPECT_EQ(parse.refusal, core::ManifestRefusal::badRelease) << c.release;
        }
    }
    // The widths are fixed and the day must exist: 29 February is good in 2028, a leap year, and
    // refused in 2027. The last entry has a capital letter O in the year.
    const struct {
        std::string date;
        bool valid;
    } dates[] = {
        {"2027-01-31", true},  {"2028-02-29", true},  {"2027-02-29", false}, {"2027-13-01", false},
        {"2027-00-10", false}, {"2027-1-31", false},  {"27-01-31", false},   {"2027/01/31", false},
        {"2027-01-31 ", false}, {"", false},          {"2027-04-31", false}, {"2O27-01-31", false},
    };
    for (const auto& c : dates) {
        EXPECT_EQ(core::parseManifestDate(c.date).has_value(), c.valid) << c.date;
        // The expires line has no line end, so this also shows that the last line may lack one.
        const core::ManifestParse parse = core::parseReleaseManifest("format=1\r\nrelease=1\r\nexpires=" + c.date);
        EXPECT_EQ(parse.manifest.has_value(), c.valid) << c.date;
        if (!c.valid) {
            EXPECT_EQ(parse.refusal, core::ManifestRefusal::badExpires) << c.date;
        }
    }
    // Month and day are padded to two digits; without that the reader would refuse the written
    // date.
    EXPECT_EQ(core::manifestDateText(year_month_day{year{2027}, March, day{4}}), "2027-03-04");
}

TEST(ReleaseManifest, RecordIsTheNumberAloneWithAtMostOneLineBreak) {
    EXPECT_EQ(core::releaseRecordText(7), "7\r\n");
    // One LF or CRLF may follow the number. A lone CR, a second line break or anything else around
    // the digits refuses the record, so a damaged file is not read as some other release.
    const struct {
        std::string text;
        std::optional<core::ReleaseNumber> release;
    } cases[] = {
        {"7\r\n", 7}, {"7\n", 7},   {"7", 7},       {"123456789012345678", 123456789012345678u},
        {"", {}},     {"\r\n", {}}, {"7\r\n\r\n", {}}, {"7\n\n", {}},
        {"7\r", {}},  {" 7\r\n", {}}, {"07\r\n", {}}, {"0\r\n", {}},
        {"7 8\r\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::parseReleaseRecord(c.text), c.release) << c.text;
        if (c.release) {
            EXPECT_EQ(core::parseReleaseRecord(core::releaseRecordText(*c.release)), c.release);
        }
    }
}

// Here the record is a bare release number without a keys version. An equal number is no
// downgrade, so only 6 and 1000 are refused against release 5.
TEST(ReleaseManifest, ReleaseAgainstTheRecordedOne) {
    core::ReleaseManifest manifest;
    manifest.release = 5;
    const struct {
        std::optional<core::ReleaseNumber> recorded;
        bool downgrade;
    } cases[] = {{std::nullopt, false}, {4, false}, {5, false}, {6, true}, {1000, true}};
    for (const auto& c : cases) {
        // The 0 is only for the failure message when nothing is recorded.
        EXPECT_EQ(core::isDowngrade(manifest, c.recorded), c.downgrade) << c.recorded.value_or(0);
    }
}

TEST(ReleaseManifest, ExpiresAfterItsLastDay) {
    core::ReleaseManifest manifest;
    manifest.release = 1;
    const year_month_day last{year{2027}, February, day{28}};
    // Without an expiry date a manifest does not expire, however late the day.
    EXPECT_FALSE(core::isExpired(manifest, year_month_day{year{2999}, January, day{1}}));
    manifest.expires = last;
    // The named day still counts as valid. Expiry starts on the day after, which is 1 March
    // because 2027 has no 29 February.
    const struct {
        year_month_day today;
        bool expired;
    } cases[] = {
        {year_month_day{year{2026}, December, day{31}}, false},
        {last, false},
        {year_month_day{year{2027}, March, day{1}}, true},
        {year_month_day{year{2028}, January, day{1}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(core::isExpired(manifest, c.today), c.expired) << core::manifestDateText(c.today);
}

TEST(ReleaseManifest, EachListMustBeTheOneNamed) {
    const core::ReleaseManifest manifest = parsed(manifestText(""));
    EXPECT_EQ(core::listRefusal(manifest, "serverurl.txt", kServerUrl), std::nullopt);
    EXPECT_EQ(core::listRefusal(manifest, "updatelist.txt", kUpdateList), std::nullopt);
    // The mirror list served as the update list, an altered list, a list the manifest lacks.
    EXPECT_EQ(core::listRefusal(manifest, "updatelist.txt", kServerUrl), core::ListRefusal::differs);
    // One added line is enough to change the digest.
    EXPECT_EQ(core::listRefusal(manifest, "updatelist.txt", kUpdateList + "b.dll|1|\\\r\n"),
              core::ListRefusal::differs);
    // The bytes match a list the manifest does name, but the lookup goes by name, and exactly:
    // another case of the letters is another name.
    EXPECT_EQ(core::listRefusal(manifest, "other.txt", kUpdateList), core::ListRefusal::notInManifest);
    EXPECT_EQ(core::listRefusal(manifest, "UpdateList.txt", kUpdateList), core::ListRefusal::notInManifest);
}

TEST(ReleaseManifest, SignaturesDoNotCrossBetweenManifestAndLists) {
    const std::string text = manifestText("");
    const core::Ed25519Signature manifestSignature = core::signReleaseManifest(kKey, text);
    EXPECT_TRUE(core::verifyReleaseManifest(kKey.publicKey, manifestSignature, text));
    // The signature covers every byte, so even one extra line end at the end of the text breaks
    // it.
    EXPECT_FALSE(core::verifyReleaseManifest(kKey.publicKey, manifestSignature, text + "\r\n"));
    // A list is signed over its bytes alone: such a signature, even over these very bytes,
    // is no manifest signature, and the manifest's is no list signature.
    EXPECT_FALSE(core::verifyReleaseManifest(kKey.publicKey, core::ed25519Sign(kKey, text), text));
    // The same holds for a real list with its own valid list signature: it cannot be served as a
    // manifest.
    EXPECT_FALSE(core::verifyReleaseManifest(kKey.publicKey, core::ed25519Sign(kKey, kUpdateList), kUpdateList));
    EXPECT_FALSE(core::ed25519Verify(kKey.publicKey, manifestSignature, text));
    // Another seed gives another key pair, so a correct signature still fails under the wrong
    // public key.
    const core::Ed25519KeyPair other = core::ed25519KeyPair(core::Ed25519Seed{8});
    EXPECT_FALSE(core::verifyReleaseManifest(other.publicKey, manifestSignature, text));
}

}  // namespace
