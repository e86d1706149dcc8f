#pragma once

// The maker's web site and contact address, shown and opened by both programs.
namespace maker {

inline constexpr const char* MakerSiteUrl = "http://www.quillhaven.com";
inline constexpr const char* MakerMailAddress = "muralis@quillhaven.com";

}  // namespace maker
