#include "core/jpeg_to_bmp.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/cmyk_to_bgr.h"
#include "core/jpeg_decompressor.h"

namespace core {
namespace {

// 236 colours leave the 20 colours Windows reserves in a 256-colour system palette.
constexpr int paletteColours = 236;
// Rows held between writes: one iMCU row of a 2x2-subsampled JPEG.
constexpr JDIMENSION bandRows = 16;

enum class PixelFormat { Bgr24, Palette8, CmykToBgr24 };

PixelFormat choosePixelFormat(const jpeg_decompress_struct& info, bool eightBitDisplay) {
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) return PixelFormat::CmykToBgr24;
    if (info.jpeg_color_space == JCS_GRAYSCALE || eightBitDisplay) return PixelFormat::Palette8;
    return PixelFormat::Bgr24;
}

std::uint16_t bitsPerPixel(PixelFormat format) {
    return format == PixelFormat::Palette8 ? 8 : 24;
}

// Full size, smoothing of coarse progressive blocks, and libjpeg's default DCT method,
// upsampling, dithering and quantizer.
void configureDecoder(jpeg_decompress_struct& info, PixelFormat format) {
    info.scale_num = 1;
    info.scale_denom = 1;
    info.do_block_smoothing = TRUE;
    info.buffered_image = FALSE;
    switch (format) {
        case PixelFormat::Bgr24:
            info.out_color_space = JCS_EXT_BGR;  // the BMP's byte order, straight from the decoder
            break;
        case PixelFormat::CmykToBgr24:
            info.out_color_space = JCS_CMYK;
            break;
        case PixelFormat::Palette8:
            info.quantize_colors = TRUE;
            info.desired_number_of_colors = paletteColours;
            break;
    }
}

// The colour map libjpeg chose; it has one component (grey levels) for a grayscale JPEG.
std::vector<BmpColour> decoderPalette(const jpeg_decompress_struct& info) {
    std::vector<BmpColour> palette;
    if (!info.quantize_colors) return palette;
    const bool grey = info.out_color_components == 1;
    for (int i = 0; i < info.actual_number_of_colors; ++i) {
        const JSAMPLE first = info.colormap[0][i];
        palette.push_back(grey ? BmpColour{first, first, first}
                               : BmpColour{first, info.colormap[1][i], info.colormap[2][i]});
    }
    return palette;
}

// Decodes the rows top-down and writes them band by band. A band's rows fill its buffer
// from the last slot backwards, so the rows just decoded are one contiguous block in
// bottom-up order: one write per band, at the place of its lowest row.
class BandWriter {
public:
    BandWriter(JpegDecompressor& decoder, PixelFormat format, const BmpLayout& layout, ByteSink& sink)
        : decoder_(decoder),
          info_(decoder.info()),
          layout_(layout),
          sink_(sink),
          slots_(std::min(bandRows, info_.output_height)),
          band_(std::size_t{slots_} * layout.stride),  // zeroed once: the row padding stays zero
          cmyk_(format == PixelFormat::CmykToBgr24 ? cmykStorage(info_) : std::optional<CmykStorage>{}),
          decoded_(cmyk_ ? std::size_t{slots_} * info_.output_width * info_.output_components : 0),
          rows_(slots_) {
        for (JDIMENSION i = 0; i < slots_; ++i)
            rows_[i] = cmyk_ ? &decoded_[std::size_t{i} * info_.output_width * info_.output_components] : slot(i);
    }

    void writeAllRows() {
        while (info_.output_scanline < info_.output_height) writeBand();
    }

private:
    static std::optional<CmykStorage> cmykStorage(const jpeg_decompress_struct& info) {
        return info.saw_Adobe_marker ? CmykStorage::AdobeInverted : CmykStorage::Plain;
    }

    // Where the i-th row of a band goes in the band buffer.
    std::uint8_t* slot(JDIMENSION i) {
        return &band_[std::size_t{slots_ - 1 - i} * layout_.stride];
    }

    void writeBand() {
        const JDIMENSION top = info_.output_scanline;
        const JDIMENSION count = std::min(slots_, info_.output_height - top);
        for (JDIMENSION done = 0; done < count;) {
            const JDIMENSION got = decoder_.readScanlines(&rows_[done], count - done);
            // Only a suspending source makes libjpeg return no rows; ours never suspends.
            if (got == 0) throw std::logic_error("the JPEG decoder returned no rows");
            done += got;
        }
        if (cmyk_) {
            for (JDIMENSION i = 0; i < count; ++i) cmykRowToBgr(rows_[i], slot(i), info_.output_width, *cmyk_);
        }
        sink_.writeAt(layout_.rowOffset(top + count - 1), slot(count - 1), std::size_t{count} * layout_.stride);
    }

    JpegDecompressor& decoder_;
    jpeg_decompress_struct& info_;
    const BmpLayout& layout_;
    ByteSink& sink_;
    const JDIMENSION slots_;
    std::vector<std::uint8_t> band_;
    const std::optional<CmykStorage> cmyk_;
    std::vector<std::uint8_t> decoded_;  // the decoder's 4-byte CMYK rows before conversion
    std::vector<JSAMPROW> rows_;
};

std::uint64_t roundedUp(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

// What the conversion will hold at its height, told from the header and the output
// settings before anything sized by the picture is allocated: libjpeg's whole-image
// buffers (every coefficient of a progressive or multi-scan JPEG, 128 bytes a block as
// libjpeg pads each component to whole sampling units; the colour picture the two-pass
// palette keeps, with its colour histogram), the rows in work (libjpeg's context and
// upsampling rows, our band, the CMYK rows: at most 4 bytes a pixel of 48 rows), and a
// fixed part for the tables, pools and input buffer. Past the
// decoder's limit libjpeg refuses the picture before allocating its buffers, so no
// conversion holds much more than that limit.
std::uint64_t conversionMemory(jpeg_decompress_struct& info) {
    constexpr std::uint64_t fixedPart = 256 * 1024;
    constexpr std::uint64_t rowsInWork = 48;
    constexpr std::uint64_t paletteHistogram = 32 * 64 * 32 * 2;
    std::uint64_t wholeImage = 0;
    if (jpeg_has_multiple_scans(&info)) {
        for (int i = 0; i < info.num_components; ++i) {
            const jpeg_component_info& component = info.comp_info[i];
            wholeImage += roundedUp(component.width_in_blocks, component.h_samp_factor) *
                          roundedUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
        }
    }
    if (info.quantize_colors && info.out_color_components == 3)
        wholeImage += std::uint64_t{info.output_width} * 3 * roundedUp(info.output_height, info.max_v_samp_factor) +
                      paletteHistogram;
    const std::uint64_t rows = std::uint64_t{info.output_width} * 4 * rowsInWork;
    return std::min<std::uint64_t>(wholeImage, jpegDecoderMemoryLimit) + rows + fixedPart;
}

}  // namespace

void convertJpegToBmp(ByteSource& source, bool eightBitDisplay, const std::function<ByteSink&()>& openSink,
                      MemoryBudget* budget) {
    // Declared before the decoder, so that the memory goes back only once the decoder has
    // freed it.
    std::optional<MemoryBudget::Reservation> reservation;
    JpegDecompressor decoder(source);
    decoder.info().mem->max_memory_to_use = jpegDecoderMemoryLimit;
    decoder.readHeader();
    jpeg_decompress_struct& info = decoder.info();
    const PixelFormat format = choosePixelFormat(info, eightBitDisplay);
    configureDecoder(info, format);
    decoder.calcOutputDimensions();
    // Refused before the decoder allocates buffers sized by the picture. The palette is not
    // chosen yet, so its largest size counts.
    planBmp(info.output_width, info.output_height, bitsPerPixel(format),
            format == PixelFormat::Palette8 ? paletteColours : 0);
    if (budget) reservation.emplace(budget->reserve(conversionMemory(info)));

    decoder.start();  // with 8 bits per pixel, libjpeg chooses the palette here
    const std::vector<BmpColour> palette = decoderPalette(info);
    const BmpLayout layout = planBmp(info.output_width, info.output_height, bitsPerPixel(format),
                                     static_cast<std::uint32_t>(palette.size()));
    ByteSink& sink = openSink();
    const std::vector<std::uint8_t> headers = encodeBmpHeaders(layout, palette);
    sink.writeAt(0, headers.data(), headers.size());
    BandWriter(decoder, format, layout, sink).writeAllRows();
}

std::uint64_t bmpTwinSize(ByteSource& source) {
    JpegDecompressor decoder(source);
    decoder.readHeader();
    const jpeg_decompress_struct& info = decoder.info();
    // A palette-based BMP has 3 bytes less a pixel but a colour table, which counts only
    // for the smallest pictures.
    return std::max(planBmp(info.image_width, info.image_height, 24, 0).fileSize,
                    planBmp(info.image_width, info.image_height, 8, paletteColours).fileSize);
}

}  // namespace core
