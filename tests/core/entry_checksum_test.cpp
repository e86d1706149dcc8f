/*
 * Checks how the optional fourth field of an update entry becomes a SHA-256 digest, a refusal or
 * neither. A well-formed digest is taken under either demand; the demand decides only whether
 * anything else is ignored or refused with a reason.
 */
#include "core/entry_checksum.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace {

using core::ChecksumDemand;

// These 64 lower-case digits are the form sha256Hex gives back, so the upper-case field is
// compared with them too.
const std::string kHex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

core::UpdateEntry entryWith(std::optional<std::string> fourth) {
    core::UpdateEntry entry{"a.exe", 4, "", std::move(fourth)};
    return entry;
}

TEST(EntryChecksum, ASha256FieldPinsTheFileWhetherOrNotOneIsRequired) {
    std::string upper = kHex;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (ChecksumDemand demand : {ChecksumDemand::optional, ChecksumDemand::required}) {
        for (const std::string& field : {kHex, upper}) {
            const core::EntryChecksum checksum = core::entryChecksum(entryWith(field), demand);
            ASSERT_TRUE(checksum.digest) << field;
            EXPECT_EQ(core::sha256Hex(*checksum.digest), kHex);
            EXPECT_FALSE(checksum.refusal);
        }
    }
}

TEST(EntryChecksum, WithoutADemandAnythingElseIsIgnoredAsBefore) {
    // The last value has 63 digits, one short of a digest.
    for (const std::optional<std::string>& fourth :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"old note"},
          std::optional<std::string>{kHex.substr(1)}}) {
        const core::EntryChecksum checksum = core::entryChecksum(entryWith(fourth), ChecksumDemand::optional);
        EXPECT_FALSE(checksum.digest);
        EXPECT_FALSE(checksum.refusal);
    }
}

TEST(EntryChecksum, ARequiredChecksumRefusesLinesWithoutASha256) {
    // A missing field and an empty one get different reasons. The trailing space makes 65
    // characters and is not trimmed, while the "g" keeps the length at 64 so that the check of the
    // characters is reached.
    struct Case {
        std::optional<std::string> fourth;
        std::string reason;
    } cases[] = {
        {std::nullopt, "缺少SHA-256校验值"},
        {"", "校验值不是64个字符"},
        {kHex + " ", "校验值不是64个字符"},
        {kHex.substr(0, 63) + "g", "校验值含有十六进制数字以外的字符"},
    };
    for (const Case& c : cases) {
        const core::EntryChecksum checksum = core::entryChecksum(entryWith(c.fourth), ChecksumDemand::required);
        EXPECT_FALSE(checksum.digest);
        ASSERT_TRUE(checksum.refusal) << c.fourth.value_or("(none)");
        EXPECT_EQ(*checksum.refusal, c.reason);
    }
}

}  // namespace
