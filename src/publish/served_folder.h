#pragma once
#include <string_view>

// The names of a served folder. The updater lower-cases every name of its configuration,
// so it asks for the lists by their lower-case names; a case-sensitive server must hold
// them so.
namespace publish {

inline constexpr std::string_view updateListName = "updatelist.txt";
inline constexpr std::string_view serverUrlName = "serverurl.txt";
inline constexpr std::string_view signatureSuffix = ".sig";

}  // namespace publish
