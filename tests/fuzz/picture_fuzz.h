#pragma once
// What the PNG, WebP and GIF fuzz targets share: the file from memory in reads of a size
// the input chooses, and a BMP sink that checks every write and the finished BMP. The
// input is a flag byte and the file: the flag, when not zero, is the largest read the
// source answers, so the decoders' refills are taken apart. The decoders work under the
// program's memory bound; run with -malloc_limit_mb at that bound (<name>.options), so any
// larger allocation a header can cause is found.
#include "core/bmp_format.h"
#include "core/bmp_validation.h"
#include "core/byte_stream.h"
#include "core/little_endian.h"
#include "core/picture_decoding.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace fuzz {

// Pictures decode at about the same cost per pixel whatever their size, so larger ones
// find nothing smaller ones do not and only slow the search down.
constexpr std::uint32_t largestFuzzedBmp = 64 * 1024;
constexpr core::BmpColour fuzzBackground{58, 110, 165};

class PictureSource final : public core::ByteSource {
public:
    PictureSource(std::span<const std::uint8_t> bytes, std::size_t largestRead)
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

// Keeps the BMP in memory and counts the writes of every byte; the headers come first, and
// with them the file size every later write must stay within. A BMP of 24 bits per pixel,
// or also of 8 where the conversion may write a palette (a JPEG for a 256-colour display).
class CheckedBmpSink final : public core::ByteSink {
public:
    explicit CheckedBmpSink(bool paletteAllowed = false) : paletteAllowed_(paletteAllowed) {}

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
        require(check.layout.headerSize == 40 && check.layout.height > 0 && (bits == 24 || (paletteAllowed_ && bits == 8)),
                "the BMP is bottom-up with 24 bits per pixel (or 8, where a palette is allowed)");
    }

private:
    bool paletteAllowed_;
    std::vector<std::uint8_t> bytes_;
    std::vector<unsigned> timesWritten_;
};

using PictureConversion = std::function<void(core::ByteSource&, core::BmpColour, const std::function<core::ByteSink&()>&)>;

// Converts the input's file; `memoryCode` is the decoder's code for a picture over the
// memory bound, which must be refused before the sink opens.
inline int fuzzPictureConversion(const std::uint8_t* data, std::size_t size, const PictureConversion& convert,
                                 int memoryCode) {
    if (size == 0) return 0;
    PictureSource source(std::span(data + 1, size - 1), data[0] ? data[0] : SIZE_MAX);
    CheckedBmpSink sink;
    int opened = 0;
    try {
        convert(source, fuzzBackground, [&]() -> core::ByteSink& {
            ++opened;
            return sink;
        });
    } catch (const core::PictureError& error) {
        require(error.code != memoryCode || opened == 0, "a picture over the memory bound is refused before the sink opens");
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

}  // namespace fuzz
