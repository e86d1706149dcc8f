#pragma once
#include <cstdio>

#include "core/byte_stream.h"

namespace core {

// A ByteSource over an open C stream; the stream stays the caller's.
class StdioSource final : public ByteSource {
public:
    explicit StdioSource(std::FILE* file) : file_(file) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override;

private:
    std::FILE* file_;
};

// A ByteSink over a C stream open for binary writing; the stream stays the caller's, who
// also checks that closing it (the final flush) succeeds.
class StdioSink final : public ByteSink {
public:
    explicit StdioSink(std::FILE* file) : file_(file) {}
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override;

private:
    std::FILE* file_;
};

}  // namespace core
