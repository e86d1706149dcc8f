/*
 * Names the lists and the manifest of a served folder, each with its signature, and tells whether
 * one path lies inside another.
 */
#include "publish/served_folder.h"

#include "core/release_manifest.h"
#include "publish/host_text.h"

namespace publish {

namespace fs = std::filesystem;

std::vector<std::string> servedFileNames() {
    std::vector<std::string> names;
    for (std::string_view name : {updateListName, serverUrlName, core::releaseManifestName}) {
        names.emplace_back(name);
        names.push_back(std::string(name) + std::string(signatureSuffix));
    }
    return names;
}

bool liesWithin(const fs::path& path, const fs::path& folder) {
    const fs::path inner = fs::weakly_canonical(path);
    const fs::path outer = fs::weakly_canonical(folder);
    auto part = inner.begin();
    for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++part) {
        // A final separator of the folder ends it.
        if (outerPart->empty() && std::next(outerPart) == outer.end()) break;
        if (part == inner.end() || !sameName(*part, *outerPart)) return false;
    }
    return true;
}

}  // namespace publish
