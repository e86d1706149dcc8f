// A match patch as the updater decodes it, against a fixed base of 8 KiB. Its SHA-256 is
// checked against the signed patch list before it is decoded, so only what the publisher
// made reaches the decoder; this holds the decoder to its bounds for any bytes all the same.
// The result may be at most 1 MiB: whatever the header or the steps say, no more is written,
// nothing past the size the header lists, and an outcome of `done` wrote exactly that size.
#include "core/match_patch.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fuzz::require;

constexpr std::uint64_t maxResult = 1 << 20;

// The base the seed patches were made from.
std::vector<std::uint8_t> fixedBase() {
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

std::uint64_t listedSize(const std::uint8_t* data, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8 && 9 + i < size; ++i) value |= std::uint64_t{data[9 + i]} << (8 * i);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = fixedBase();
    BytesSource patch(data, size);
    CountingSink sink;
    const core::DecodeOutcome outcome = core::applyMatchPatch(base, patch, maxResult, sink);
    require(sink.written <= maxResult, "never more than the allowed size is written");
    require(sink.written <= listedSize(data, size), "never more than the header lists is written");
    require(outcome != core::DecodeOutcome::done || sink.written == listedSize(data, size),
            "a finished result has the listed size");
    require(outcome == core::DecodeOutcome::done || !core::decodeReason(outcome).empty(),
            "every refusal has a reason");
    require(outcome != core::DecodeOutcome::readFailed, "a source that never fails gives no failed read");
    return 0;
}
