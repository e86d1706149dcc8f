#pragma once
#include "core/sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The patch list "patchlist.txt": the smaller ways to bring in a file of a release, signed
// and bound by the release manifest like the other lists. One line per served file, five
// fields separated by "|":
//
//   update.exe|<SHA-256 of the base>|delta/<name>.zst|10078|<SHA-256 of the patch>
//   update.exe||delta/<name>.zst|611453|<SHA-256 of the compressed file>
//   update.exe:match|<SHA-256 of the base>|delta/<name>.mpatch|4980|<SHA-256 of the patch>
//
// the file (its lower-case name in the flat served folder, as the update list's entries
// are fetched), after a ":" the way of a patch that is not a zstd frame (":" is in no
// Windows file name, nor in a trail byte of code page 936: an updater that knows no ways
// finds no entry of that name, skips the line and takes the next way it knows), the SHA-256 of the installed file a patch applies to (empty for the whole
// file compressed), the served name of the patch or compressed file under a mirror's
// address, its size in bytes and its SHA-256. Lines end with CR LF (LF is taken too);
// empty lines are skipped. A release published without patches has no such list.
namespace core {

inline constexpr std::string_view patchListName = "patchlist.txt";
// The served folder's subfolder that holds the patches and compressed files.
inline constexpr std::string_view deltaFolderName = "delta";
// The way of a match patch (core/match_patch.h).
inline constexpr std::string_view matchWay = "match";

struct PatchListRow {
    std::string file;
    std::string way;  // empty for a zstd patch or compressed file; a way this updater does
                      // not know is kept and never taken
    std::optional<Sha256Digest> base;  // nothing for the whole file compressed
    std::string servedName;
    std::uint64_t size = 0;
    Sha256Digest digest{};
};

enum class PatchListRefusal {
    fieldCount,      // not five fields
    emptyFile,       // no file name
    badBase,         // a base that is neither empty nor a SHA-256
    badServedName,   // a served name outside lower-case letters, digits, ".", "-", "_" and
                     // "/" between names, or one with an empty or ".." part
    badSize,         // not a whole number in plain decimal digits
    badDigest,       // no SHA-256
    repeated,        // a second line for the same file, way and base
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view patchListReason(PatchListRefusal refusal);

struct PatchListParse {
    std::optional<std::vector<PatchListRow>> rows;  // set when the whole file is a patch list
    PatchListRefusal refusal = PatchListRefusal::fieldCount;
};

PatchListParse parsePatchList(std::string_view text);
std::string patchListText(const std::vector<PatchListRow>& rows);

// How one file of a release is brought in.
enum class DownloadKind {
    patch,       // a patch applied to the installed file
    matchPatch,  // a match patch applied to the installed file
    compressed,  // the whole file compressed
    plain,       // the whole file as it is installed
};

struct DownloadChoice {
    DownloadKind kind = DownloadKind::plain;
    std::string servedName;
    std::uint64_t size = 0;
    // What the download itself must hash to: the patch's or compressed file's SHA-256; for
    // the plain file, its listed one when the list carries it.
    std::optional<Sha256Digest> digest;
};

// The ways to bring in `plain.servedName` (its update list entry: plain size and digest),
// smallest first, the plain file always among them: the patch whose base is the installed
// file (by its SHA-256; nothing when there is no installed file, or it was not hashed), and
// the compressed file; the match patch likewise, and no line of a way it does not know. A patch is never offered for a file larger than
// patchableFileSizeLimit. `plainHeld` is what an earlier, resumable download of the plain
// file already holds: the plain file is ranked by what is left of it, so that a download
// cut short is finished rather than begun again in another form. Of two choices of one
// size a patch comes first (the zstd one before the match one), the plain file last.
std::vector<DownloadChoice> downloadChoices(const std::vector<PatchListRow>& rows, const DownloadChoice& plain,
                                            std::optional<Sha256Digest> installed, std::uint64_t plainHeld = 0);

// "10 KB", "1,749 KB": a size in kilobytes, rounded to the nearest (1 for less than half
// of one, 0 only for nothing), with "," between thousands, as the log says it.
std::string kilobytesText(std::uint64_t bytes);

}  // namespace core
