#pragma once
#include <functional>

#include "core/bmp_format.h"
#include "core/byte_stream.h"
#include "core/memory_budget.h"
#include "core/picture_decoding.h"

namespace core {

// Decodes the PNG read from `source` (libspng) and writes it as a 24-bit bottom-up BMP,
// every colour type and bit depth (16-bit samples take their high byte), with transparency
// (an alpha channel or a tRNS chunk) drawn over `background`.
//
// - A PNG that is not interlaced is decoded row by row straight into the BMP's bands, so a
//   picture of any size the BMP can hold converts in a little memory. An interlaced one is
//   decoded whole first (4 bytes a pixel); one that needs more than pictureMemoryLimit so
//   is refused with PictureError (SPNG_EMEM) before that buffer is allocated.
// - Once the header is read, openSink() is called exactly once. A file cut short or
//   damaged among its pixels is written as far as it decodes, the rest in the background
//   colour; a damaged header raises PictureError before openSink(). A read the source
//   reports as failed raises PictureError (SPNG_IO_ERROR) wherever it happens.
// - BmpTooLargeError when the BMP would pass 4 GiB, before openSink().
//
// With a budget, what the conversion holds at its height is reserved from it once the
// header is read, and given back at the end.
void convertPngToBmp(ByteSource& source, BmpColour background, const std::function<ByteSink&()>& openSink,
                     MemoryBudget* budget = nullptr);

}  // namespace core
