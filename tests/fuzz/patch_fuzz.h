#pragma once
// What the patch decoders' fuzz targets share: the fixed base their seed patches were made
// from, the patch handed out as it comes, and a sink that only counts what is written.
#include "core/byte_stream.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace fuzz {

// The base the seed patches were made from: 8 KiB.
inline std::vector<std::uint8_t> fixedBase() {
    std::vector<std::uint8_t> base(8192);
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>((i * 31 + i / 97) % 251);
    return base;
}

class BytesSource final : public core::ByteSource {
public:
    BytesSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        const std::size_t n = std::min(len, size_ - at_);
        if (n > 0) std::memcpy(buf, data_ + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class CountingSink final : public core::ByteSink {
public:
    void writeAt(std::uint64_t offset, const std::uint8_t*, std::size_t len) override {
        require(offset == written, "the result is written in order from its start");
        written += len;
    }
    std::uint64_t written = 0;
};

}  // namespace fuzz
