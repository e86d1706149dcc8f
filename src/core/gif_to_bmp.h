#pragma once
#include <functional>

#include "core/bmp_format.h"
#include "core/byte_stream.h"
#include "core/memory_budget.h"
#include "core/picture_decoding.h"

namespace core {

// Decodes the first frame of the GIF read from `source` (giflib's reader) and writes it as
// a 24-bit bottom-up BMP the size of the GIF's canvas (its logical screen, grown to hold
// the frame where the frame passes it). The frame's transparent colour and the canvas
// around the frame show `background`, as the desktop shows through them.
//
// - The frame's colour indexes are held whole (a byte a pixel; an interlaced frame comes
//   in four passes); a frame larger than pictureMemoryLimit so is refused with
//   PictureError (D_GIF_ERR_NOT_ENOUGH_MEM) before they are allocated.
// - Once the frame's header is read, openSink() is called exactly once. A file cut short
//   or damaged among the frame's pixels is written as far as it decodes, the rest in the
//   background colour; a damaged header, or a file without a frame or a colour table,
//   raises PictureError before openSink(). A read the source reports as failed raises
//   PictureError (D_GIF_ERR_READ_FAILED).
// - BmpTooLargeError when the BMP would pass 4 GiB, before openSink().
//
// With a budget, what the conversion holds at its height is reserved from it once the
// frame's header is read, and given back at the end.
void convertGifToBmp(ByteSource& source, BmpColour background, const std::function<ByteSink&()>& openSink,
                     MemoryBudget* budget = nullptr);

}  // namespace core
