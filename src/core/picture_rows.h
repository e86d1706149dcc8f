#pragma once
#include "core/bmp_validation.h"

#include <cstdint>
#include <span>

namespace core {

// A picture read one row at a time, so that a caller needs no more than a row of it.
struct PictureRows {
    virtual ~PictureRows() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Fills `bgr` (width() pixels of blue, green, red bytes) with the row `rowFromTop`.
    virtual void readRow(std::uint32_t rowFromTop, std::span<std::uint8_t> bgr) = 0;
};

// Whether DibRows reads the pixels of such a BMP: every uncompressed and bitfields one.
// The run-length compressed ones can only be read from their start.
bool dibRowsReadable(const DibLayout& layout);

// The rows of a BMP that checkBmp accepted, read from its bytes in place; `file` must
// outlive the reader.
class DibRows final : public PictureRows {
public:
    DibRows(std::span<const std::uint8_t> file, const DibLayout& layout);
    std::uint32_t width() const override;
    std::uint32_t height() const override;
    void readRow(std::uint32_t rowFromTop, std::span<std::uint8_t> bgr) override;

private:
    std::span<const std::uint8_t> file_;
    DibLayout layout_;
    std::uint32_t stride_;
};

}  // namespace core
