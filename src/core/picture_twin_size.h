#pragma once
#include <cstdint>

#include "core/byte_stream.h"

namespace core {

// The size of the BMP twin a PNG, WebP or GIF becomes (24 bits a pixel, the picture's or,
// for a GIF, its canvas's size), read from the first bytes of its header only, so that the
// scan can claim the twin's room on its volume before it converts. Throws PictureError for
// a header too short or not of its format, with the code its decoder would give.
std::uint64_t pngTwinSize(ByteSource& source);
std::uint64_t webpTwinSize(ByteSource& source);
std::uint64_t gifTwinSize(ByteSource& source);

}  // namespace core
