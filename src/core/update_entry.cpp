#include "core/update_entry.h"

#include "core/ansi_text.h"
#include "core/decimal_text.h"
#include "core/update_urls.h"
#include "core/updater_files.h"
#include "core/windows_names.h"

#include <limits>

namespace core {

namespace {

enum class SizeCheck { ok, notNumber, negative, tooLarge };

struct SizeRead {
    SizeCheck check = SizeCheck::notNumber;
    std::int64_t value = 0;
};

SizeRead readSize(std::string_view field) {
    std::string digits;
    for (char c : field) {
        if (c != ',') digits += c;
    }
    if (!digits.empty() && digits[0] == '-' && isDecimalDigits(std::string_view(digits).substr(1))) {
        return {SizeCheck::negative};
    }
    if (!isDecimalDigits(digits)) return {SizeCheck::notNumber};
    const std::optional<std::uint64_t> value =
        parseDecimal(digits, std::numeric_limits<std::int64_t>::max(), LeadingZeros::taken);
    if (!value) return {SizeCheck::tooLarge};
    return {SizeCheck::ok, static_cast<std::int64_t>(*value)};
}

// The characters of ANSI text, each handed over as its first byte and its size. Returns
// false for broken double-byte text: a lead byte that ends the text or is followed by a
// byte below 0x40, which no double-byte code page of the system takes as a second byte.
// Such text would turn into something else on its way to the file system than what was
// checked here.
template <typename Visit>
bool forEachChar(std::string_view text, const LeadBytes& lead, Visit visit) {
    for (std::size_t at = 0; at < text.size();) {
        if (lead.isLead(text[at]) && (at + 1 == text.size() || static_cast<unsigned char>(text[at + 1]) < 0x40)) {
            return false;
        }
        std::size_t size = lead.charSize(text, at);
        if (!visit(text.substr(at, size))) return false;
        at += size;
    }
    return true;
}

bool isControl(std::string_view ch) { return ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x20; }
bool isSlash(std::string_view ch) { return ch == "\\" || ch == "/"; }

// Windows drops the dots and blanks that end a path part, so ". ." can reach the file
// system as "." and ".. " as "..": such parts count as what they may become.
bool onlyDotsAndBlanks(std::string_view part) {
    return !part.empty() && part.find_first_not_of(". ") == std::string_view::npos;
}

bool isParentPart(std::string_view part) {
    return onlyDotsAndBlanks(part) && part.find('.') != part.rfind('.');
}

std::optional<EntryRefusal> nameRefusal(std::string_view name, const LeadBytes& lead) {
    if (onlyDotsAndBlanks(name)) return EntryRefusal::unsafeName;
    std::optional<EntryRefusal> refusal;
    const bool whole = forEachChar(name, lead, [&refusal](std::string_view ch) {
        if (isSlash(ch) || ch == ":" || isControl(ch)) refusal = EntryRefusal::unsafeName;
        else if (isUnnamableCharacter(ch)) refusal = EntryRefusal::unnamableCharacter;
        return !refusal;
    });
    if (!whole && !refusal) return EntryRefusal::unsafeName;
    if (!refusal && isDeviceName(name, lead)) return EntryRefusal::deviceName;
    return refusal;
}

// The parts of a relative path, split at "\" and "/" where they are characters of their own.
// Only call on whole double-byte text.
std::vector<std::string_view> partsOf(std::string_view path, const LeadBytes& lead) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    std::size_t at = 0;
    forEachChar(path, lead, [&](std::string_view ch) {
        if (isSlash(ch)) {
            parts.push_back(path.substr(start, at - start));
            start = at + 1;
        }
        at += ch.size();
        return true;
    });
    parts.push_back(path.substr(start));
    return parts;
}

std::optional<EntryRefusal> folderRefusal(std::string_view folder, const LeadBytes& lead) {
    if (!folder.empty() && (folder[0] == '\\' || folder[0] == '/')) return EntryRefusal::unsafeFolder;
    std::optional<EntryRefusal> refusal;
    const bool whole = forEachChar(folder, lead, [&refusal](std::string_view ch) {
        if (ch == ":" || isControl(ch)) refusal = EntryRefusal::unsafeFolder;
        else if (isUnnamableCharacter(ch)) refusal = EntryRefusal::unnamableCharacter;
        return !refusal;
    });
    if (refusal) return refusal;
    if (!whole) return EntryRefusal::unsafeFolder;
    for (std::string_view part : partsOf(folder, lead)) {
        if (isParentPart(part)) return EntryRefusal::unsafeFolder;
    }
    return std::nullopt;
}

// The place the file is installed to, folder and name run together as the updater joins
// them: no part of it may be a device, it must not lie in (or be) the download folder,
// where the install would meet its own download and the close would delete it, and its top
// part must not be one of the updater's own files (its log file among them), nor a short
// name that may stand for one. Parts of dots
// and blanks only are "." here (".." is refused before) and lead nowhere.
std::optional<EntryRefusal> installedPathRefusal(std::string_view path, const LeadBytes& lead) {
    bool top = true;
    for (std::string_view part : partsOf(path, lead)) {
        if (isDeviceName(part, lead)) return EntryRefusal::deviceName;
        if (part.empty() || onlyDotsAndBlanks(part)) continue;
        if (top && namesSameFile(part, downloadFolderName)) return EntryRefusal::downloadFolder;
        if (top && updaterFileNamed(part)) return EntryRefusal::updaterFile;
        if (top && mayBeShortName(part)) return EntryRefusal::shortName;
        top = false;
    }
    return std::nullopt;
}

EntryParse refuse(EntryParse parse, EntryRefusal refusal) {
    parse.kind = EntryParse::Kind::refused;
    parse.entry = {};
    parse.refusal = refusal;
    return parse;
}

}  // namespace

std::string_view refusalReason(EntryRefusal refusal) {
    switch (refusal) {
        case EntryRefusal::tooFewFields: return "不足三个字段";
        case EntryRefusal::emptyName: return "文件名为空";
        case EntryRefusal::unsafeName: return "文件名不是单纯的文件名";
        case EntryRefusal::sizeNotNumber: return "文件大小不是十进制整数";
        case EntryRefusal::negativeSize: return "文件大小为负数";
        case EntryRefusal::sizeTooLarge: return "文件大小超出范围";
        case EntryRefusal::unsafeFolder: return "目标文件夹不在程序文件夹之内";
        case EntryRefusal::unnamableCharacter: return "文件名或文件夹名含有 < > \" * ? # % 之一";
        case EntryRefusal::deviceName: return "文件名或文件夹名是设备名(如CON、NUL、COM1)";
        case EntryRefusal::downloadFolder: return "目标位于升级程序的下载文件夹Update";
        case EntryRefusal::updaterFile: return "目标是升级程序自己的文件(如UpdateConFig.ini、InstalledRelease.txt)";
        case EntryRefusal::shortName: return "目标是含~的8.3短文件名,可能代指升级程序自己的文件";
    }
    return "格式错误";
}

EntryParse parseUpdateEntry(std::string_view item, const LeadBytes& lead, const LowerCase& lower) {
    EntryParse parse;
    if (item.empty() || item == " ") return parse;
    parse.fields = SplitString(item, "|", lead);
    if (parse.fields.size() < 3) return refuse(std::move(parse), EntryRefusal::tooFewFields);

    UpdateEntry& entry = parse.entry;
    entry.name = lower(parse.fields[0]);
    if (entry.name.empty()) return refuse(std::move(parse), EntryRefusal::emptyName);
    if (const auto refusal = nameRefusal(entry.name, lead)) return refuse(std::move(parse), *refusal);

    SizeRead size = readSize(parse.fields[1]);
    switch (size.check) {
        case SizeCheck::notNumber: return refuse(std::move(parse), EntryRefusal::sizeNotNumber);
        case SizeCheck::negative: return refuse(std::move(parse), EntryRefusal::negativeSize);
        case SizeCheck::tooLarge: return refuse(std::move(parse), EntryRefusal::sizeTooLarge);
        case SizeCheck::ok: entry.size = size.value; break;
    }

    entry.folder = lower(parse.fields[2]);
    if (const auto refusal = folderRefusal(entry.folder, lead)) return refuse(std::move(parse), *refusal);
    if (const auto refusal = installedPathRefusal(entry.folder + entry.name, lead)) {
        return refuse(std::move(parse), *refusal);
    }
    if (parse.fields.size() > 3) entry.fourthField = parse.fields[3];
    parse.kind = EntryParse::Kind::entry;
    return parse;
}

}  // namespace core
