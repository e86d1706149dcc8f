#pragma once
#include "core/lead_bytes.h"
#include "core/sha256.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One file of a release on its way in: the entry's lower-cased name and folder (relative
// to the program folder), whether an installed file was there to be replaced, the ending
// that names that file's backup beside it while the install runs, the SHA-256 of the file
// that goes in, so that a rollback removes from a place new to the folder only the
// release's own bytes (none from a journal of the first format, which had no digest), and
// the SHA-256 of the installed file it replaces, so that a start after an interruption
// knows a file already back at its old bytes, whoever put it back (none from a journal
// before the fourth format, nor where the file could not be read).
// A file the release dropped is removed the same way, without a file going in: it is
// renamed to its backup, and its old digest is that of the bytes the updater once
// installed. A journal of the third format did not say whether a removed file was there:
// such a removal reads as one that replaces nothing.
struct JournalFile {
    std::string name;
    std::string folder;
    bool replaces = false;
    std::string backupSuffix;
    std::optional<Sha256Digest> digest;
    bool removes = false;
    std::optional<Sha256Digest> oldDigest;

    bool operator==(const JournalFile&) const = default;
};

// The record the install stage keeps in the download folder, so that a start after an
// interruption can put the folder wholly back at the old release, or finish the new one.
struct InstallJournal {
    std::vector<JournalFile> files;
    // Set once every file has been moved into place: from then on the new release stands.
    bool done = false;
    // Set instead of `done` while the health check watches the new release's main program:
    // every file is in place, but the release stands only once the check confirms it, and
    // an interruption meanwhile has it taken back.
    bool watching = false;

    bool operator==(const InstallJournal&) const = default;
};

// The file name the journal has in the download folder. "#" cannot stand in a listed name,
// so no download ever meets it.
inline constexpr std::string_view installJournalName = "#install.journal";
// Where a journal that does not read as one is kept aside, beside it, for a person to look at.
inline constexpr std::string_view invalidJournalName = "#install.journal.invalid";
// The record of backups that could not be deleted once their release stood, beside the
// journal: a journal marked done that names them, so that a later start deletes them.
inline constexpr std::string_view leftBackupsName = "#install.backups";

// Places relative to the program folder.
std::string journalTarget(const JournalFile& file);
std::string journalBackup(const JournalFile& file);
// Where the checked download of the release's file at `index` (from 0) waits in the download
// folder, relative to that folder.
std::string journalStagedName(std::size_t index);
// The folders that lead from the program folder down to the files of `folder` (relative, as
// an entry names it), each relative to the program folder and ending in its separator:
// "data\sub\" gives "data\" and "data\sub\". Separators are found as characters of the
// code page, never as the second byte of a double-byte one.
std::vector<std::string> journalFolderChain(std::string_view folder, const LeadBytes& lead);

// The ending for a backup of `target`: "#old", or "#old2", "#old3"... when `taken` says
// the place is in use.
template <class Taken>
std::string freeBackupSuffix(const std::string& target, Taken taken) {
    std::string suffix = "#old";
    for (int n = 2; taken(target + suffix); ++n) suffix = "#old" + std::to_string(n);
    return suffix;
}

// Lines ended by CR LF: a header, one line per file (its fields split by tabs, which no
// listed name or folder can hold, the digests last: a replacement's new and old, the old
// one blank when not known, an addition's new, a removal's old), and "done" at the end
// once the install is done, or "watch" while the health check runs. A file that goes in
// without its digest, or a removal without its old one, cannot be written in this format;
// a removal of a file that was not there has nothing to put back and is left out.
std::string printJournal(const InstallJournal& journal);
// Nothing for a text this updater did not write: another header, a line it does not know,
// a file whose name or folder the update list itself would refuse (so that a planted
// journal cannot move anything outside the program folder), a backup ending other than
// "#old" and digits, a digest that is no SHA-256, a line after "done", a last line without
// its break. Journals of the earlier formats still read: the first ("install-journal 1")
// had no digest, the second no removed file and no watch, the third no old digest of a
// replaced file.
std::optional<InstallJournal> parseJournal(std::string_view text, const LeadBytes& lead);

// Whether the update list would take this name and folder as they are written (already
// lower-cased): a record read back names nothing the list itself could not.
bool listedAsWritten(const std::string& name, const std::string& folder, const LeadBytes& lead);

}  // namespace core
