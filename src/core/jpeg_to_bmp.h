#pragma once
#include <cstdint>
#include <functional>

#include "core/bmp_format.h"
#include "core/byte_stream.h"
#include "core/jpeg_error.h"
#include "core/memory_budget.h"

namespace core {

// What one picture may make libjpeg hold at once, in bytes (its `max_memory_to_use`). Only
// the whole-image buffers come near it: the coefficients of a progressive or multi-scan
// JPEG (about 3 bytes a pixel at 4:2:0, 6 at 4:4:4, 2 for grey) and, for a 256-colour
// display, the colour picture kept for the palette's second pass (3 bytes a pixel). A
// baseline JPEG needs only a band of rows, so a baseline panorama of any size converts.
// 512 MiB still converts a progressive 4:2:0 photo of about 170 million pixels and a 4:4:4
// one of about 85 million, beyond what cameras make, while a 32-bit program (2 GiB of
// address space, the scan's band and the program around it) can still find the room. A
// picture that needs more is refused as the system would refuse it without the memory:
// JpegError with JERR_NO_BACKING_STORE, before the buffer is allocated.
inline constexpr long jpegDecoderMemoryLimit = 512L * 1024 * 1024;

// Decodes the JPEG read from `source` and writes it as an uncompressed bottom-up BMP.
//
// - A colour JPEG becomes 24 bits per pixel. A grayscale JPEG, or any JPEG when
//   eightBitDisplay is set (the screen shows 256 colours or fewer), becomes 8 bits per pixel
//   with libjpeg's own palette of at most 236 colours (grey levels for a grayscale JPEG),
//   leaving the rest of a 256-colour system palette to the system.
// - A CMYK or YCCK JPEG always becomes 24 bits per pixel, converted with the simple ink
//   model of cmykRowToBgr; the inks count as inverted when the file has an Adobe marker.
// - Once the header is read and the output known, openSink() is called exactly once and
//   the BMP is written to the sink it returns, rows at their place as they are decoded,
//   so only a band of rows is held in memory.
//
// Throws JpegError when the data is not a JPEG libjpeg can decode or needs more than
// jpegDecoderMemoryLimit to decode, and BmpTooLargeError
// when the BMP would pass 4 GiB; in both cases before openSink() when the header alone
// tells. A file cut short is not an error: it is written as far as it decodes. A read the
// source reports as failed is: JpegError with JERR_FILE_READ, after openSink() too when it
// fails among the rows. Exceptions from the sink pass through; after any error a partly
// written BMP is the caller's to delete.
//
// With a budget, what the conversion will hold at its height (estimated from the header:
// libjpeg's whole-image buffers, the rows in work) is reserved from it once the header is
// read, before anything sized by the picture is allocated, and given back once all of it
// is freed; the conversion waits while the budget is taken.
void convertJpegToBmp(ByteSource& source, bool eightBitDisplay, const std::function<ByteSink&()>& openSink,
                      MemoryBudget* budget = nullptr);

// The most a conversion of this JPEG writes, told from its header alone: the BMP at 24
// bits per pixel, or at 8 with the largest palette for a picture too small for the rows
// to outweigh the colour table. Throws
// JpegError for a header libjpeg refuses and BmpTooLargeError as convertJpegToBmp would.
std::uint64_t bmpTwinSize(ByteSource& source);

}  // namespace core
