#pragma once

// The maker's web site and contact address, shown and opened by both programs, and the
// host the updater's self-replacement script pings to wait for the updater to end.
namespace maker {

inline constexpr const char* MakerSiteUrl = "http://www.quillhaven.com";
inline constexpr const char* MakerMailAddress = "muralis@quillhaven.com";
// The loopback address: the pause then works offline and sends nothing out of the machine.
inline constexpr const char* PausePingHost = "127.0.0.1";

}  // namespace maker
