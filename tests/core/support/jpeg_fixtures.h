#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace core_test {

// Interleaved 8-bit samples, rows top-down: 1 component grey, 3 RGB, 4 CMYK.
struct RawImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 3;
    std::vector<std::uint8_t> samples;

    std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) {
        return &samples[(std::size_t{y} * width + x) * components];
    }
};

// Something a JPEG encoder meets in a photo: smooth gradients, waves at several scales
// and fine noise. The same arguments always give the same picture.
RawImage photoLikeImage(std::uint32_t width, std::uint32_t height, int components, std::uint32_t seed = 1);

struct JpegEncoding {
    int quality = 90;
    bool progressive = false;
    int lumaHorizontalSampling = 2;  // 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4
    int lumaVerticalSampling = 2;
    bool ycck = false;        // four components only: store as YCCK instead of CMYK
    bool adobeMarker = true;  // four components only
    std::size_t commentBytes = 0;  // a COM marker of this length, which the decoder skips
};

// Compresses with libjpeg. Four-component samples are stored as given, so with an Adobe
// marker they must already be inverted the way Adobe writers store them.
std::vector<std::uint8_t> encodeJpeg(const RawImage& image, const JpegEncoding& encoding = {});

// Rewrites the picture size in the frame header (SOF0..SOF2), leaving the data as it is.
void patchJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height);

}  // namespace core_test
