#pragma once
#include <functional>

#include "core/bmp_format.h"
#include "core/byte_stream.h"
#include "core/memory_budget.h"
#include "core/picture_decoding.h"

namespace core {

// Decodes the WebP read from `source` (libwebp's decoder) and writes it as a 24-bit
// bottom-up BMP; lossy or lossless, with an alpha channel drawn over `background`.
//
// - The file (a RIFF container) is read whole, then decoded into one picture of 3 bytes a
//   pixel (4 with alpha); a lossless one makes libwebp hold 4 bytes a pixel besides. A
//   header claiming a picture that needs more than pictureMemoryLimit so is refused with
//   PictureError (VP8_STATUS_OUT_OF_MEMORY) before any of it is allocated or the rest of
//   the file read. An animation is refused (VP8_STATUS_UNSUPPORTED_FEATURE).
// - Once the header is read, openSink() is called exactly once. A file cut short or
//   damaged among its pixels is written as far as it decodes, the rest in the background
//   colour; a damaged header raises PictureError before openSink(). A read the source
//   reports as failed raises PictureError (VP8_STATUS_NOT_ENOUGH_DATA).
// - BmpTooLargeError when the BMP would pass 4 GiB, before openSink().
//
// With a budget, what the conversion holds at its height is reserved from it once the
// header is read, and given back at the end.
void convertWebpToBmp(ByteSource& source, BmpColour background, const std::function<ByteSink&()>& openSink,
                      MemoryBudget* budget = nullptr);

}  // namespace core
