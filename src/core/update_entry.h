#pragma once
#include "core/lead_bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One file the updater keeps current, from a line of the update list:
//   name "|" size "|" folder [ "|" sha256 [ "|" anything ] ]
// for example "main.exe|1,234,567|" or "Skin.BMP|20,480|Skins\".
struct UpdateEntry {
    // Lower-cased bare file name: the last part of the download URL and of every local path.
    std::string name;
    // Expected size in bytes; any size a file can have on disk, 0 .. 2^63-1.
    std::int64_t size = 0;
    // Lower-cased folder relative to the program folder: empty for the program folder
    // itself, otherwise normally ending with "\". One without it is taken as written, so
    // the name then runs on into its last folder's name ("skins" + "a.bmp").
    std::string folder;
    // The text between a third and a fourth "|", exactly as listed, when there is a third
    // "|": the file's SHA-256 in lists that carry one (see entry_checksum.h).
    std::optional<std::string> fourthField;
};

// Why a line of the update list is not taken. The updater logs the line with the reason
// and stops at it.
enum class EntryRefusal {
    tooFewFields,   // fewer than two "|"
    emptyName,
    unsafeName,     // not a bare file name: "\", "/", ":", a control character, broken
                    // double-byte text, or only dots and blanks ("." and ".." among them)
    sizeNotNumber,  // with every "," removed, not plain decimal digits (empty, "+", blanks, letters)
    negativeSize,   // "-" and digits
    sizeTooLarge,   // above 2^63-1
    unsafeFolder,   // not a relative folder inside the program folder: a leading "\" or "/",
                    // ":" (so no drive), a control character, broken double-byte text, or a
                    // ".." part (parts split at "\" and "/"; also ".. ", "..." and the like)
    unnamableCharacter,  // < > " * ? # % in the name or folder (see windows_names.h)
    deviceName,     // the name, a folder part, or the two run together is CON, NUL, COM1...
    downloadFolder, // installed into the download folder "Update", or as a file of its name
    updaterFile,    // installed at the top of the program folder under a name the updater
                    // writes there itself (see updater_files.h)
    shortName,      // at the top of the program folder under a name of the 8.3 form with
                    // "~", which the system may take for one of the updater's own files
};

// A short reason for the log, in Chinese, UTF-8.
std::string_view refusalReason(EntryRefusal refusal);

struct EntryParse {
    enum class Kind {
        entry,    // `entry` holds the parsed line
        blank,    // "" or " ": no entry, to be dropped without a word
        refused,  // `refusal` says why
    };
    Kind kind = Kind::blank;
    // The "|"-separated pieces of the line as listed, for display; none for a blank line.
    std::vector<std::string> fields;
    UpdateEntry entry;  // empty unless kind is entry
    EntryRefusal refusal = EntryRefusal::tooFewFields;
};

// Lower-cases ANSI text by the system's rules (CharLowerBuffA on Windows), which core
// cannot know.
using LowerCase = std::function<std::string(std::string)>;

// Parses one item of the update list. Name and folder come back lower-cased by `lower`,
// and are checked as lower-cased, so what is checked is what the paths are built from.
// "\" is found only where it is a character of its own, so a double-byte name whose
// second byte is 0x5C is a plain name. Broken double-byte text is a lead byte at the end or
// before a byte below 0x40: no double-byte code page has such a character, and the system
// would read the path otherwise than it was checked.
EntryParse parseUpdateEntry(std::string_view item, const LeadBytes& lead, const LowerCase& lower);

}  // namespace core
