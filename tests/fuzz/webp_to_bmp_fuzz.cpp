// A WebP file from disk, converted to a BMP as the scan does with MoreFormats (see
// picture_fuzz.h for the input). Seeds: lossy and lossless, with and without alpha, an
// extended (VP8X) file.
#include "core/webp_to_bmp.h"

#include "picture_fuzz.h"

#include <webp/decode.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzzPictureConversion(
        data, size,
        [](core::ByteSource& source, core::BmpColour background, const std::function<core::ByteSink&()>& openSink) {
            core::convertWebpToBmp(source, background, openSink);
        },
        VP8_STATUS_OUT_OF_MEMORY);
}
