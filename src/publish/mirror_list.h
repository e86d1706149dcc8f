#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// Why a mirror URL cannot be a line of the mirror list, or nothing when it can. The
// updater adds the file name straight after a mirror, and finds the host after a
// lower-case scheme, so a mirror is "http://" or "https://", a host, and a path that ends
// with "/"; a blank or control character would end or split the line.
std::optional<std::string> mirrorRefusal(std::string_view url);

// The mirror list file: each mirror on a line of its own, each line ended by CR LF.
std::string mirrorListText(const std::vector<std::string>& mirrors);

}  // namespace publish
