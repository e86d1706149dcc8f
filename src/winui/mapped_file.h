#pragma once
#include "winui/handles.h"

#include <cstdint>
#include <span>
#include <string>

namespace winui {

// A file's bytes, seen through a read-only view of it: pages are read from the file as
// they are touched and can be dropped again by the system, so a large file is read in
// place without being copied into the program's memory. Raises "Cannot open file ..."
// when the file cannot be opened, "Cannot read file ..." when it cannot be mapped (an
// empty file, or no room left in the address space).
class MappedFile {
public:
    explicit MappedFile(const std::string& ansiPath);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    KernelHandle file_;
    KernelHandle mapping_;
    std::span<const std::uint8_t> bytes_;
};

}  // namespace winui
