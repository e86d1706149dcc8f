#include "core/install_journal.h"

#include "core/decimal_text.h"
#include "core/text_lines.h"
#include "core/update_entry.h"

#include <span>

namespace core {

namespace {

constexpr std::string_view kHeader = "install-journal 4";
constexpr std::string_view kThirdHeader = "install-journal 3";
constexpr std::string_view kSecondHeader = "install-journal 2";
constexpr std::string_view kFirstHeader = "install-journal 1";
constexpr std::string_view kReplace = "replace";
constexpr std::string_view kAdd = "add";
constexpr std::string_view kRemove = "remove";
constexpr std::string_view kDone = "done";
constexpr std::string_view kWatch = "watch";

bool validSuffix(std::string_view suffix) {
    if (!suffix.starts_with("#old")) return false;
    const std::string_view digits = suffix.substr(4);
    return digits.empty() || (isDecimalDigits(digits) && !digits.starts_with('0'));
}

// The formats a journal may be written in, oldest first.
enum class Format { first, second, third, fourth };

std::optional<Format> formatOf(std::string_view header) {
    if (header == kHeader) return Format::fourth;
    if (header == kThirdHeader) return Format::third;
    if (header == kSecondHeader) return Format::second;
    if (header == kFirstHeader) return Format::first;
    return std::nullopt;
}

std::string_view kindOf(const JournalFile& file) {
    if (file.removes) return kRemove;
    return file.replaces ? kReplace : kAdd;
}

// A digest as the updater writes it, in lower case: any other spelling is not its text.
std::optional<Sha256Digest> digestField(std::string_view field) {
    const std::optional<Sha256Digest> digest = parseSha256Field(field).digest;
    if (!digest || sha256Hex(*digest) != field) return std::nullopt;
    return digest;
}

// The digests of a line, after its backup ending, into `file`: none in the first format; a
// replacement of the fourth has its old one too, blank when it was not known.
bool readDigests(std::span<const std::string_view> fields, Format format, JournalFile& file) {
    const bool replacement = file.replaces && !file.removes;
    const std::size_t count = format == Format::first ? 0 : format == Format::fourth && replacement ? 2 : 1;
    if (fields.size() != count) return false;
    if (count == 0) return true;
    std::optional<Sha256Digest>& first = file.removes ? file.oldDigest : file.digest;
    first = digestField(fields[0]);
    if (!first) return false;
    if (count == 2 && !fields[1].empty()) {
        file.oldDigest = digestField(fields[1]);
        if (!file.oldDigest) return false;
    }
    return true;
}

// A line of the journal; the first format's lines have no digest, and only the third and
// later remove files.
std::optional<JournalFile> fileOf(std::string_view line, Format format, const LeadBytes& lead) {
    const std::vector<std::string_view> fields = splitFields(line, '\t');
    const bool removes = fields[0] == kRemove && (format == Format::third || format == Format::fourth);
    if (fields.size() < 4 || (fields[0] != kReplace && fields[0] != kAdd && !removes)) return std::nullopt;
    JournalFile file{std::string(fields[1]), std::string(fields[2]), fields[0] == kReplace, std::string(fields[3])};
    file.removes = removes;
    // From the fourth format on, a removal is written only for a file that was there.
    if (removes && format == Format::fourth) file.replaces = true;
    if (!validSuffix(file.backupSuffix) || !listedAsWritten(file.name, file.folder, lead)) return std::nullopt;
    if (!readDigests(std::span(fields).subspan(4), format, file)) return std::nullopt;
    return file;
}

std::string digestsOf(const JournalFile& file) {
    if (file.removes) return sha256Hex(file.oldDigest.value());
    const std::string fresh = sha256Hex(file.digest.value());
    if (!file.replaces) return fresh;
    return fresh + "\t" + (file.oldDigest ? sha256Hex(*file.oldDigest) : std::string());
}

}  // namespace

// The journal's names and folders are taken from the list already lower-cased, so they are
// checked as written.
bool listedAsWritten(const std::string& name, const std::string& folder, const LeadBytes& lead) {
    const EntryParse parse =
        parseUpdateEntry(name + "|0|" + folder, lead, [](std::string text) { return text; });
    return parse.kind == EntryParse::Kind::entry && parse.entry.name == name && parse.entry.folder == folder;
}

std::string journalTarget(const JournalFile& file) { return file.folder + file.name; }

std::string journalBackup(const JournalFile& file) { return journalTarget(file) + file.backupSuffix; }

std::string journalStagedName(std::size_t index) { return "#" + std::to_string(index + 1); }

std::vector<std::string> journalFolderChain(std::string_view folder, const LeadBytes& lead) {
    std::vector<std::string> chain;
    for (std::size_t at = 0; at < folder.size(); at += lead.charSize(folder, at))
        if (folder[at] == '\\' || folder[at] == '/') chain.emplace_back(folder.substr(0, at + 1));
    return chain;
}

std::string printJournal(const InstallJournal& journal) {
    std::vector<std::string> lines{std::string(kHeader)};
    for (const JournalFile& file : journal.files) {
        // Nothing was there to be put back.
        if (file.removes && !file.replaces) continue;
        lines.push_back(std::string(kindOf(file)) + "\t" + file.name + "\t" + file.folder + "\t" + file.backupSuffix +
                        "\t" + digestsOf(file));
    }
    if (journal.done) {
        lines.emplace_back(kDone);
    } else if (journal.watching) {
        lines.emplace_back(kWatch);
    }
    return joinLines(lines);
}

std::optional<InstallJournal> parseJournal(std::string_view text, const LeadBytes& lead) {
    // Every line, the last included, ends with its break: a text cut short is no journal.
    const std::optional<std::vector<std::string_view>> read = recordLines(text);
    if (!read || read->empty()) return std::nullopt;
    const std::vector<std::string_view>& lines = *read;
    const std::optional<Format> format = formatOf(lines.front());
    if (!format) return std::nullopt;
    InstallJournal journal;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (journal.done || journal.watching) return std::nullopt;
        if (lines[i] == kDone) {
            journal.done = true;
            continue;
        }
        if (lines[i] == kWatch && (format == Format::third || format == Format::fourth)) {
            journal.watching = true;
            continue;
        }
        std::optional<JournalFile> file = fileOf(lines[i], *format, lead);
        if (!file) return std::nullopt;
        journal.files.push_back(std::move(*file));
    }
    return journal;
}

}  // namespace core
