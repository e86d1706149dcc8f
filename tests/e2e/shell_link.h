#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace e2e {

// The target path stored in a shell link (.lnk) file; nothing when it cannot be read.
std::optional<std::wstring> shortcutTarget(const std::filesystem::path& linkFile);

}  // namespace e2e
