// Device-independent bitmaps (the BMP layout without its file header) into colours or palette
// indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend/backend.h"

namespace win16 {

// Decodes an uncompressed 1-, 4-, 8- or 24-bit DIB. `rows` overrides the header's height when
// non-zero (icons store twice their height); `end` receives the offset just past the pixels.
bool DecodeDib(const uint8_t* data, size_t size, Surface& out, int rows = 0, size_t* end = nullptr);
bool DecodeDib(const uint8_t* data, size_t size, IndexedSurface& out, int rows = 0,
               size_t* end = nullptr);

} // namespace win16
