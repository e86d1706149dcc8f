// A JPEG file from disk, converted to a BMP as the scan does. The input is a flag byte and
// the file: the flag's lowest bit is the 256-colour display, the other seven, when not all
// zero, the largest read the source answers, so libjpeg's buffer refills are taken apart.
// The decoder works under the program's own memory bound; run with -malloc_limit_mb at
// that bound (jpeg_to_bmp.options), so any larger allocation a header can cause is found.
#include "core/bmp_format.h"
#include "core/jpeg_error.h"
#include "core/jpeg_to_bmp.h"

#include "fuzz_input.h"
#include "picture_fuzz.h"

#include <cstdint>
#include <span>

#include <jerror.h>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool eightBitDisplay = data[0] & 1;
    const std::size_t largestRead = data[0] >> 1 ? data[0] >> 1 : SIZE_MAX;
    fuzz::PictureSource source(std::span(data + 1, size - 1), largestRead);
    fuzz::CheckedBmpSink sink(/*paletteAllowed=*/true);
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
    } catch (const fuzz::TooLargeToFuzz&) {
        return 0;
    }
    require(opened == 1, "the sink is opened exactly once");
    sink.checkWhole();
    return 0;
}
