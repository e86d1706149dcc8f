#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace publish {

// Paths meet text as UTF-8 on both systems: the arguments arrive so, and messages show so.
inline std::filesystem::path pathOfUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace publish
