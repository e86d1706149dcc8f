// The install journal "Update\#install.journal" as the recovery at start reads it, with
// the updater's rights, from a folder other users may be able to write: a flag byte
// choosing the code page, then the file. Whatever the text, no file it names may lie
// outside the program folder, and an accepted journal of the current format is exactly the
// text the updater itself would write for it.
#include "core/install_journal.h"

#include "fuzz_input.h"
#include "listed_place.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzz::require;

bool isBackupSuffix(std::string_view suffix) {
    if (!suffix.starts_with("#old")) return false;
    const std::string_view number = suffix.substr(4);
    if (number.starts_with('0')) return false;
    return number.find_first_not_of("0123456789") == std::string_view::npos;
}

void checkFile(const core::JournalFile& file, const core::LeadBytes& lead) {
    fuzz::checkName(file.name, lead);
    fuzz::checkFolder(file.folder, lead);
    fuzz::checkInstalledPath(core::journalTarget(file), lead);
    require(isBackupSuffix(file.backupSuffix), "a backup ends in \"#old\" and a number without leading zero");
    require(core::journalBackup(file) == core::journalTarget(file) + file.backupSuffix,
            "a backup lies beside its file");
    require(!file.oldDigest || file.replaces || file.removes, "only a file that was there has old bytes");
    require(!file.removes || !file.digest, "a removal puts no file in");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TextFields input(data, size);
    const core::LeadBytes& lead = input.leadBytes();
    const std::string_view text = input.rest();
    const std::optional<core::InstallJournal> journal = core::parseJournal(text, lead);
    if (!journal) return 0;
    for (const core::JournalFile& file : journal->files) checkFile(file, lead);
    // A journal of an earlier format, from an updater before this one, is read but never written.
    if (!text.starts_with(core::printJournal({}))) return 0;
    for (const core::JournalFile& file : journal->files)
        require(!file.removes || file.replaces, "a removal is written only for a file that was there");
    require(core::printJournal(*journal) == text, "an accepted journal is the text the updater writes for it");
    require(core::parseJournal(core::printJournal(*journal), lead) == journal, "a written journal reads back");
    return 0;
}
