// A JPEG file from disk, converted to a BMP as the scan does. The input is a flag byte and
// the file: the flag's lowest bit is the 256-colour display, the other seven, when not all
// zero, the largest read the source answers, so libjpeg's buffer refills are taken apart.
// The decoder works under the program's own memory bound; run with -malloc_limit_mb at
// that bound (jpeg_to_bmp.options), so any larger allocation a header can cause is found.
#include "core/bmp_validation.h"
#include "core/jpeg_error.h"
#include "core/jpeg_to_bmp.h"
#include "core/little_endian.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include <jerror.h>

namespace {

using fuzz::require;

// Pictures decode row by row at about the same cost per pixel whatever their size, so
// larger ones find nothing smaller ones do not and only slow the search down.
constexpr std::uint32_t largestFuzzedBmp = 64 * 1024;

class MemorySource final : public core::ByteSource {
public:
    MemorySource(std::span<const std::uint8_t> bytes, std::size_t largestRead)
        : bytes_(bytes), largestRead_(largestRead) {}

    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override {
        const std::size_t count = std::min({len, largestRead_, bytes_.size()});
        std::memcpy(buf, bytes_.data(), count);
        bytes_ = bytes_.subspan(count);
        return count;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t largestRead_;
};

struct TooLargeToFuzz : std::runtime_error {
    TooLargeToFuzz() : std::runtime_error("picture too large to fuzz") {}
};

// Keeps the BMP in memory and counts the writes of every byte. The headers come first,
// and with them the file size every later write must stay within.
class BoundedSink final : public core::ByteSink {
public:
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override {
        if (bytes_.empty()) {
            require(offset == 0 && len >= 54, "the headers are written first");
            const std::uint32_t fileSize = core::u32At(std::span(data, len), 2);
            if (fileSize > largestFuzzedBmp) throw TooLargeToFuzz();
            bytes_.resize(fileSize);
            timesWritten_.resize(fileSize);
        }
        require(offset <= bytes_.size() && len <= bytes_.size() - offset, "writes stay inside the declared size");
        std::copy_n(data, len, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        for (std::size_t i = offset; i < offset + len; ++i) ++timesWritten_[i];
    }

    void checkWhole() const {
        require(std::all_of(timesWritten_.begin(), timesWritten_.end(), [](unsigned n) { return n == 1; }),
                "every byte of the BMP is written exactly once");
        const core::BmpCheck check = core::checkBmp(bytes_);
        require(check.accepted(), "the BMP written passes the BMP check");
        const std::uint16_t bits = check.layout.bitsPerPixel;
        require(check.layout.headerSize == 40 && check.layout.height > 0 && (bits == 8 || bits == 24),
                "the BMP is bottom-up with 8 or 24 bits per pixel");
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<unsigned> timesWritten_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool eightBitDisplay = data[0] & 1;
    const std::size_t largestRead = data[0] >> 1 ? data[0] >> 1 : SIZE_MAX;
    MemorySource source(std::span(data + 1, size - 1), largestRead);
    BoundedSink sink;
    int opened = 0;
    try {
        core::convertJpegToBmp(source, eightBitDisplay, [&]() -> core::ByteSink& {
            ++opened;
            return sink;
        });
    } catch (const core::JpegError& error) {
        // The memory bound is met where the whole-image buffers are made, before any row.
        require(error.code != JERR_NO_BACKING_STORE || opened == 0,
                "a picture over the memory bound is refused before the sink opens");
        return 0;
    } catch (const core::BmpTooLargeError&) {
        require(opened == 0, "a picture too large for a BMP is refused before the sink opens");
        return 0;
    } catch (const TooLargeToFuzz&) {
        return 0;
    }
    require(opened == 1, "the sink is opened exactly once");
    sink.checkWhole();
    return 0;
}
