#pragma once
#include "core/sha256.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace publish {

// The whole file; throws PublishError when it cannot be read. For the files held whole:
// lists, signatures, keys, and the two sides of a patch (at most
// core::patchableFileSizeLimit each).
std::string readFileBytes(const std::filesystem::path& path);

// Writes the file anew; throws PublishError when it cannot be written.
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);
// Writes the file beside its place and renames it over it, so a reader never sees half a
// file.
void replaceFileBytes(const std::filesystem::path& path, std::string_view bytes);

struct FileDigest {
    std::uint64_t size = 0;
    core::Sha256Digest digest{};
};

// Whether the bytes of a file of any size hold `needle` anywhere, read in blocks. Throws
// PublishError when a read fails.
bool fileContains(const std::filesystem::path& path, std::string_view needle);

// Writes `to` as `from` compressed whole (core::compressWhole), reading and writing in
// blocks; throws PublishError when either fails.
void compressFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the compressed file decompresses whole to exactly the file of this size and
// SHA-256. Throws PublishError when it cannot be read.
bool decompressesTo(const std::filesystem::path& compressed, const FileDigest& file);

// Size and SHA-256 of a file of any size, read in blocks. Throws PublishError when a read
// fails.
FileDigest digestOfFile(const std::filesystem::path& path);

}  // namespace publish
