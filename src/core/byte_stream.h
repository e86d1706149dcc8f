#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace core {

// Where the bytes of a JPEG come from.
struct ByteSource {
    virtual ~ByteSource() = default;
    // Reads up to len bytes into buf and returns how many were read; 0 means the end of the
    // data, and nothing that the read failed. A failure is not an end: a file that cannot be
    // read to its end must not pass for a shorter one. It is called from inside libjpeg, so
    // it must not throw; the reader decides what a failure means.
    virtual std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept = 0;
};

// Where the bytes of a BMP go. Writes are positioned because the rows are written at their
// bottom-up place as they are decoded top-down.
struct ByteSink {
    virtual ~ByteSink() = default;
    // Writes len bytes at offset; throws a std::exception when they cannot be written.
    virtual void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) = 0;
};

}  // namespace core
