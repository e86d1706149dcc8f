/*
 * Makes JPEG files for the tests with libjpeg: photoLikeImage computes raw samples from smooth
 * waves and seeded noise, and encodeJpeg compresses them in memory with the chosen settings. The
 * same arguments give the same samples. patchJpegSize then rewrites the size in a finished file
 * without touching its picture data. libjpeg needs its calls in a set order, which encodeJpeg
 * keeps.
 */
#include "support/jpeg_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace core_test {
namespace {

constexpr double pi = 3.14159265358979323846;

std::uint8_t clampSample(double value) {
    // Limits the value before the cast, which would otherwise wrap: 260 becomes 255, not 4.
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

// Waves along one axis, per component, so each pixel only adds up table entries.
std::vector<double> waveTable(std::uint32_t length, int components, double slope, double periods) {
    std::vector<double> table(std::size_t{length} * components);
    for (std::uint32_t i = 0; i < length; ++i) {
        // A length of 1 would divide by zero, so its only position counts as 0.
        const double t = length > 1 ? double(i) / (length - 1) : 0.0;
        for (int c = 0; c < components; ++c) {
            // Even components rise along the axis and odd ones fall, so they differ. The last wave
            // repeats every 9 + c pixels and adds finer detail.
            table[std::size_t{i} * components + c] = slope * (c % 2 ? 1 - t : t) +
                                                      45 * std::sin(2 * pi * t * periods * (c + 1.5)) +
                                                      12 * std::sin(2 * pi * i / (9.0 + c));
        }
    }
    return table;
}

[[noreturn]] void failEncoding(j_common_ptr info) {
    // libjpeg does not allow error_exit to return, so this prints the message and aborts.
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "test JPEG encoder: %s\n", text);
    std::abort();
}

void setSampling(jpeg_compress_struct& info, const RawImage& image, const JpegEncoding& encoding) {
    if (image.components == 3) {
        // Only the first component is set; the other two keep the factor 1 from the defaults, so 2
        // by 2 here halves the chroma in both directions.
        info.comp_info[0].h_samp_factor = encoding.lumaHorizontalSampling;
        info.comp_info[0].v_samp_factor = encoding.lumaVerticalSampling;
    } else if (image.components == 4) {
        jpeg_set_colorspace(&info, encoding.ycck ? JCS_YCCK : JCS_CMYK);
        // Must follow jpeg_set_colorspace, which sets this flag itself.
        info.write_Adobe_marker = encoding.adobeMarker;
    }
}

J_COLOR_SPACE inputSpace(int components) {
    switch (components) {
        case 1: return JCS_GRAYSCALE;
        case 3: return JCS_RGB;
        case 4: return JCS_CMYK;
    }
    throw std::invalid_argument("components must be 1, 3 or 4");
}

}  // namespace

RawImage photoLikeImage(std::uint32_t width, std::uint32_t height, int components, std::uint32_t seed) {
    RawImage image{width, height, components, std::vector<std::uint8_t>(std::size_t{width} * height * components)};
    const std::vector<double> across = waveTable(width, components, 70, 1.3);
    const std::vector<double> down = waveTable(height, components, 50, 0.8);
    // Seed 0 starts at 1, because the shifts and XORs below would never leave a state of 0.
    std::uint32_t noise = seed * 2654435761u + 1;
    std::uint8_t* out = image.samples.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Gives -10 to 10. The cast comes before the subtraction, which would wrap around
                // in unsigned arithmetic.
                const double grain = int(noise % 21) - 10;
                *out++ = clampSample(120 + across[std::size_t{x} * components + c] +
                                     down[std::size_t{y} * components + c] + grain);
            }
        }
    }
    return image;
}

std::vector<std::uint8_t> encodeJpeg(const RawImage& image, const JpegEncoding& encoding) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Comes after jpeg_std_error, which fills in its own handler, and before jpeg_create_compress,
    // which may already report an error.
    errors.error_exit = failEncoding;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = image.components;
    info.in_color_space = inputSpace(image.components);
    // Chooses the defaults from the input colour space, so that must be set before; quality,
    // sampling and progression come after, or they would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    setSampling(info, image, encoding);
    // The scans are laid out for the components and colour space in force now, so this follows
    // setSampling.
    if (encoding.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only between the start of compression and the first row.
    if (encoding.commentBytes > 0) {
        const std::vector<JOCTET> comment(encoding.commentBytes, 'c');
        jpeg_write_marker(&info, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
    }
    const std::size_t rowBytes = std::size_t{image.width} * image.components;
    while (info.next_scanline < info.image_height) {
        // The row pointer type is not const, but compression only reads the samples.
        auto* row = const_cast<JSAMPLE*>(&image.samples[info.next_scanline * rowBytes]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copied only after jpeg_finish_compress, which writes the last bytes and sets the final
    // buffer and size. The library allocated the buffer, and destroying the compressor does not
    // free it.
    std::vector<std::uint8_t> jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

void patchJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height) {
    // Starts behind the two bytes of the start marker and goes from segment to segment.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) throw std::invalid_argument("not at a JPEG marker");
        const std::uint8_t marker = jpeg[i + 1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            // The marker, length and precision take 5 bytes, then come height and width, high byte
            // first: a height of 700 is stored as 0x02 0xBC.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return;
        }
        // The length counts its own two bytes but not the marker: a length of 16 at position 2
        // leads to 2 + 2 + 16 = 20.
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    throw std::invalid_argument("no frame header in the JPEG");
}

}  // namespace core_test
