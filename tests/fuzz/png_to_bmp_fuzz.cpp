// A PNG file from disk, converted to a BMP as the scan does with MoreFormats (see
// picture_fuzz.h for the input). Seeds: every colour type, 16-bit samples, a palette with
// tRNS, Adam7 interlacing.
#include "core/png_to_bmp.h"

#include "picture_fuzz.h"

#include <spng.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzzPictureConversion(
        data, size,
        [](core::ByteSource& source, core::BmpColour background, const std::function<core::ByteSink&()>& openSink) {
            core::convertPngToBmp(source, background, openSink);
        },
        SPNG_EMEM);
}
