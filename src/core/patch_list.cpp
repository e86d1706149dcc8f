/*
 * Reads and writes the list of smaller downloads, and ranks the ways to fetch one file. Parsing is
 * all or nothing: the first bad or repeated line refuses the whole text. Ranking then takes the
 * parsed rows, drops those that do not fit the wanted file, the installed one or a known way, and
 * sorts the rest with the plain file by the bytes still to fetch.
 */
#include "core/patch_list.h"

#include "core/decimal_text.h"
#include "core/delta_codec.h"
#include "core/release_manifest.h"
#include "core/text_lines.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace core {
namespace {

bool servedNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// A name under a mirror's address that stays there: no scheme, query, escape, backslash or
// way up, whatever the server makes of them.
bool goodServedName(std::string_view name) {
    if (name.empty() || name.size() > 200) return false;
    // Checking part by part also refuses a leading, trailing or doubled "/", since each leaves an
    // empty part.
    return std::ranges::all_of(splitFields(name, '/'), [](std::string_view part) {
        return !part.empty() && part != "." && part != ".." && std::ranges::all_of(part, servedNameChar);
    });
}

// Returns nothing when the line is good. The row is filled field by field, so after a refusal it
// holds only what came before the bad field and must be dropped.
std::optional<PatchListRefusal> parseRow(std::string_view line, PatchListRow& row) {
    const std::vector<std::string_view> fields = splitFields(line, '|');
    if (fields.size() != 5) return PatchListRefusal::fieldCount;
    const std::size_t wayAt = fields[0].find(':');
    // Without a ":" the position is npos, and substr takes the whole field as the file name.
    // "update.exe:match" gives the file "update.exe" and the way "match".
    row.file = fields[0].substr(0, wayAt);
    if (wayAt != std::string_view::npos) row.way = fields[0].substr(wayAt + 1);
    if (row.file.empty()) return PatchListRefusal::emptyFile;
    if (!fields[1].empty()) {
        row.base = parseSha256Field(fields[1]).digest;
        if (!row.base) return PatchListRefusal::badBase;
    }
    if (!goodServedName(fields[2])) return PatchListRefusal::badServedName;
    row.servedName = fields[2];
    const std::optional<std::uint64_t> size = parseDecimal(fields[3], largestReleaseNumber, LeadingZeros::refused);
    if (!size) return PatchListRefusal::badSize;
    row.size = *size;
    const std::optional<Sha256Digest> digest = parseSha256Field(fields[4]).digest;
    if (!digest) return PatchListRefusal::badDigest;
    row.digest = *digest;
    return std::nullopt;
}

// What a line brings in; nothing for a way this updater does not know.
std::optional<DownloadKind> kindOf(const PatchListRow& row) {
    if (row.way.empty()) return row.base ? DownloadKind::patch : DownloadKind::compressed;
    // A match line without a base gives nothing as well: there would be no file to apply the patch
    // to.
    if (row.way == matchWay && row.base) return DownloadKind::matchPatch;
    return std::nullopt;
}

}  // namespace

std::string_view patchListReason(PatchListRefusal refusal) {
    switch (refusal) {
    case PatchListRefusal::fieldCount: return "行的字段数不是5";
    case PatchListRefusal::emptyFile: return "缺少文件名";
    case PatchListRefusal::badBase: return "基准文件的SHA-256无效";
    case PatchListRefusal::badServedName: return "下载名称无效";
    case PatchListRefusal::badSize: return "大小无效";
    case PatchListRefusal::badDigest: return "SHA-256无效";
    case PatchListRefusal::repeated: return "同一文件和基准重复出现";
    }
    return {};
}

PatchListParse parsePatchList(std::string_view text) {
    std::vector<PatchListRow> rows;
    // The base is part of the key, so one file may have a patch for each of several installed
    // versions beside its compressed form.
    std::set<std::tuple<std::string, std::string, std::optional<Sha256Digest>>> seen;
    for (const std::string& line : splitLines(std::string(text))) {
        if (line.empty()) continue;
        PatchListRow row;
        if (std::optional<PatchListRefusal> refusal = parseRow(line, row)) return {.rows = std::nullopt, .refusal = *refusal};
        if (!seen.emplace(row.file, row.way, row.base).second) return {.rows = std::nullopt, .refusal = PatchListRefusal::repeated};
        rows.push_back(std::move(row));
    }
    return {.rows = std::move(rows)};
}

std::string patchListText(const std::vector<PatchListRow>& rows) {
    std::string text;
    for (const PatchListRow& row : rows) {
        text += row.file + (row.way.empty() ? "" : ":" + row.way) + "|" + (row.base ? sha256Hex(*row.base) : "") +
                "|" + row.servedName + "|" + std::to_string(row.size) + "|" + sha256Hex(row.digest) + "\r\n";
    }
    return text;
}

std::vector<DownloadChoice> downloadChoices(const std::vector<PatchListRow>& rows, const DownloadChoice& plain,
                                            std::optional<Sha256Digest> installed, std::uint64_t plainHeld) {
    std::vector<DownloadChoice> choices;
    for (const PatchListRow& row : rows) {
        if (row.file != plain.servedName) continue;
        const std::optional<DownloadKind> kind = kindOf(row);
        if (!kind) continue;
        const DownloadChoice choice{.kind = *kind, .servedName = row.servedName, .size = row.size, .digest = row.digest};
        // A row without a base that got past kindOf is the compressed file, which needs nothing
        // installed.
        if (!row.base) {
            choices.push_back(choice);
        } else if (installed && row.base == installed && plain.size <= patchableFileSizeLimit) {
            choices.push_back(choice);
        }
    }
    choices.push_back(plain);
    const auto bytesToFetch = [&](const DownloadChoice& choice) {
        if (choice.kind != DownloadKind::plain) return choice.size;
        // The cap keeps the subtraction from wrapping when more is held than the listed size.
        return choice.size - std::min(plainHeld, choice.size);
    };
    std::ranges::stable_sort(choices, [&](const DownloadChoice& a, const DownloadChoice& b) {
        // Equal sizes fall back on the order in which DownloadKind declares its values, so
        // reordering that enum changes the ranking. A plain file of 1000 bytes with 900 held
        // counts as 100 and goes before a patch of 300.
        return std::pair(bytesToFetch(a), a.kind) < std::pair(bytesToFetch(b), b.kind);
    });
    return choices;
}

// Adding half a kilobyte before dividing rounds to the nearest: 10078 bytes give 10590 / 1024 =
// 10.
std::string kilobytesText(std::uint64_t bytes) {
    // A patch of a few hundred bytes is still something: never "0 KB" for a byte or more.
    std::string digits = std::to_string(std::max<std::uint64_t>((bytes + 512) / 1024, bytes > 0 ? 1 : 0));
    // Goes from the right, so an inserted comma never shifts a position still to come: "1234567"
    // becomes "1234,567", then "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits + " KB";
}

}  // namespace core
