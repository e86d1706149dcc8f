#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The names of a served folder. The updater lower-cases every name of its configuration,
// so it asks for the lists by their lower-case names; a case-sensitive server must hold
// them so.
namespace publish {

inline constexpr std::string_view updateListName = "updatelist.txt";
inline constexpr std::string_view serverUrlName = "serverurl.txt";
inline constexpr std::string_view signatureSuffix = ".sig";

// The files every served folder holds besides the release's own: both lists and the
// release manifest, each with its signature.
std::vector<std::string> servedFileNames();

// Whether `path` is `folder` or lies inside it, once both are made absolute and their links
// resolved as far as they exist; on Windows names in any case are the same name.
bool liesWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace publish
