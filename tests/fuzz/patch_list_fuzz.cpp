// The patch list "patchlist.txt" as the updater downloads it: the whole input is the file.
// Its signature and the manifest's digest are checked before the parse, but the parse
// still runs on whatever a server sent under a key that signed it. An accepted list must
// say what its text says: written back, it parses to the same; and the choices it gives
// for any of its files are the plain file and its own lines, smallest first.
#include "core/patch_list.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzz::require;

// Names below the mirror's folder, each part a plain name ("..zst" is one, ".." is not).
bool leadsNowhereElse(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == ".." || part.find_first_of("\\?#%:") != std::string_view::npos)
            return false;
        start = slash + 1;
    }
    return true;
}

void checkChoices(const std::vector<core::PatchListRow>& rows) {
    for (const core::PatchListRow& row : rows) {
        const core::DownloadChoice plain{.kind = core::DownloadKind::plain, .servedName = row.file, .size = 1000,
                                         .digest = std::nullopt};
        const std::vector<core::DownloadChoice> choices = core::downloadChoices(rows, plain, row.base);
        require(std::ranges::count_if(choices, [](const core::DownloadChoice& c) {
                    return c.kind == core::DownloadKind::plain;
                }) == 1,
                "the plain file is always one of the choices");
        require(std::ranges::is_sorted(choices, {}, &core::DownloadChoice::size), "the choices come smallest first");
        for (const core::DownloadChoice& choice : choices) {
            if (choice.kind == core::DownloadKind::plain) continue;
            require(leadsNowhereElse(choice.servedName), "a served name never leads out of the mirror's folder");
            require(std::ranges::any_of(rows, [&](const core::PatchListRow& r) {
                        return r.file == row.file && r.servedName == choice.servedName && r.size == choice.size;
                    }),
                    "every other choice is a line of the list for that file");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const core::PatchListParse parse = core::parsePatchList(text);
    if (!parse.rows) {
        require(!core::patchListReason(parse.refusal).empty(), "a refusal has a reason");
        return 0;
    }
    checkChoices(*parse.rows);
    const std::string written = core::patchListText(*parse.rows);
    const core::PatchListParse again = core::parsePatchList(written);
    require(again.rows && core::patchListText(*again.rows) == written, "a list written back parses to the same");
    return 0;
}
