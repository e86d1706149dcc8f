// A GIF file from disk, its first frame converted to a BMP as the scan does with
// MoreFormats (see picture_fuzz.h for the input). Seeds: a frame inside a larger canvas
// with a transparent colour, an interlaced frame, an animation.
#include "core/gif_to_bmp.h"

#include "picture_fuzz.h"

#include <gif_lib.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzzPictureConversion(
        data, size,
        [](core::ByteSource& source, core::BmpColour background, const std::function<core::ByteSink&()>& openSink) {
            core::convertGifToBmp(source, background, openSink);
        },
        D_GIF_ERR_NOT_ENOUGH_MEM);
}
