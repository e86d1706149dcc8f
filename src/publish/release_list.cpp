/*
 * Turns the files of a release into entries of the update list, or into the reasons they cannot be
 * listed. planList takes each file through a chain of checks that ends at the first refusal, with
 * a table of served names to find two files that would share one. The trial line given to the
 * updater's parser comes from listLine, the same function callers use, so both have one form.
 */
#include "publish/release_list.h"

#include "core/release_keys.h"
#include "core/release_manifest.h"
#include "core/patch_list.h"
#include "core/update_entry.h"
#include "core/updater_files.h"
#include "core/windows_names.h"
#include "publish/host_text.h"
#include "publish/served_folder.h"

#include <map>

namespace publish {

namespace {

std::string shownPath(const ReleaseFile& file) {
    std::string path;
    for (const std::string& folder : file.folders) path += folder + "/";
    return path + file.name;
}

// The name and folder fields in code page 936, or the reason they cannot be.
std::optional<std::string> fields(const ReleaseFile& file, ListedFile& listed) {
    // Folders data and map give "data\map\". A refusal midway leaves the entry half filled, and
    // planList then drops it.
    for (const std::string& folder : file.folders) {
        // Looked for in the UTF-8 text, before conversion: in code page 936 the byte of "|" can
        // also be the second half of a two-byte character.
        if (folder.find('|') != std::string::npos) return "its folder \"" + folder + "\" holds a \"|\"";
        const std::optional<std::string> ansi = toCodePage936(folder);
        if (!ansi) return "its folder \"" + folder + "\" has characters outside code page 936";
        listed.folder += *ansi + "\\";
    }
    if (file.name.find('|') != std::string::npos) return std::string("its name holds a \"|\"");
    const std::optional<std::string> ansi = toCodePage936(file.name);
    if (!ansi) return std::string("its name has characters outside code page 936");
    listed.name = *ansi;
    listed.lowerName = lowerCodePage936(*ansi);
    return std::nullopt;
}

// The updater's own parse of the line, so that nothing is published that it would refuse.
std::optional<std::string> updaterRefusal(const ListedFile& listed) {
    // Planning has not read the file's bytes, so size and digest say nothing here; the name and
    // the folder are what the parse tests.
    const std::string line = listLine(listed, 0, core::Sha256Digest{});
    const core::EntryParse parse = core::parseUpdateEntry(line, core::codePage936LeadBytes, lowerCodePage936);
    if (parse.kind == core::EntryParse::Kind::entry) return std::nullopt;
    if (parse.kind == core::EntryParse::Kind::blank) return std::string("its line would be blank");
    return "the updater would refuse its line: " + std::string(core::refusalReason(parse.refusal));
}

// The files the updater writes in the program folder for itself. A release file of such a
// name would be installed over them, or they over it. The updater itself ships as
// "update.rar", which a script puts in place once the updater has ended.
std::optional<std::string> updaterFileRefusal(const ReleaseFile& file) {
    // Only the program folder itself matters: "update.exe" is refused, "tools/update.exe" is not.
    if (!file.folders.empty()) return std::nullopt;
    constexpr std::string_view updater = "update.exe";
    const std::optional<std::string_view> own =
        core::namesSameFile(file.name, updater) ? updater : core::updaterFileNamed(file.name);
    if (!own) return std::nullopt;
    return "its name is that of the updater's own \"" + std::string(*own) + "\"";
}

}  // namespace

// Each entry points into `files`, so the caller must keep that vector alive and unchanged while it
// uses the plan. A refused file adds its first reason and the loop goes on.
ListPlan planList(const std::vector<ReleaseFile>& files) {
    ListPlan plan;
    // Lower-case served name to its holder, worded for the refusal. The folder's own files come
    // first, so UpdateList.txt is refused at whatever depth it lies.
    std::map<std::string, std::string> owners = {
        {std::string(updateListName), "the update list"},
        {std::string(updateListName) + std::string(signatureSuffix), "the update list's signature"},
        {std::string(serverUrlName), "the mirror list"},
        {std::string(serverUrlName) + std::string(signatureSuffix), "the mirror list's signature"},
        {std::string(core::releaseManifestName), "the release manifest"},
        {std::string(core::releaseManifestName) + std::string(signatureSuffix), "the release manifest's signature"},
        {std::string(core::patchListName), "the patch list"},
        {std::string(core::patchListName) + std::string(signatureSuffix), "the patch list's signature"},
        {std::string(core::deltaFolderName), "the folder of patches and compressed files"},
    };
    for (const ReleaseFile& file : files) {
        ListedFile listed;
        listed.file = &file;
        // Has to run first: it fills in the names the later checks read from `listed`.
        std::optional<std::string> refusal = fields(file, listed);
        if (!refusal) refusal = updaterFileRefusal(file);
        if (!refusal) refusal = updaterRefusal(listed);
        if (!refusal) {
            // The first file keeps the name, since emplace leaves an existing entry alone: after
            // data/Map.txt, ui/map.TXT is refused over "map.txt" and the message names
            // data/Map.txt.
            const auto [owner, isNew] = owners.emplace(listed.lowerName, shownPath(file));
            if (!isNew) refusal = "its lower-case name is that of " + owner->second + " in the one flat served folder";
        }
        if (!refusal && core::isServedKeysName(listed.lowerName)) {
            refusal = "its lower-case name is that of a keys file in the one flat served folder";
        }
        if (refusal) {
            plan.refusals.push_back(shownPath(file) + ": " + *refusal);
        } else {
            plan.files.push_back(std::move(listed));
        }
    }
    return plan;
}

std::string listLine(const ListedFile& listed, std::uint64_t size, const core::Sha256Digest& digest) {
    return listed.name + "|" + withThousandsSeparators(size) + "|" + listed.folder + "|" + core::sha256Hex(digest);
}

std::string withThousandsSeparators(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so the places still to come do not shift: 1234567 becomes 1234,567,
    // then 1,234,567. Three digits or fewer get no comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string lowerCodePage936(std::string ansi) {
    const std::optional<std::string> utf8 = fromCodePage936(ansi);
    // Text that does not decode comes back unchanged, as does text whose lowered form does not fit
    // code page 936.
    if (!utf8) return ansi;
    return toCodePage936(lowerUtf8(*utf8)).value_or(ansi);
}

}  // namespace publish
