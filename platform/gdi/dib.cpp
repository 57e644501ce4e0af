#include "gdi/dib.h"

#include <cstring>

#include "base/palette.h"

namespace win16 {
namespace {

uint32_t U32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Store(uint32_t colour, uint32_t*) {
    return colour;
}
uint8_t Store(uint32_t colour, uint8_t*) {
    return PaletteIndex(colour);
}

template <class Pixel>
bool Decode(const uint8_t* data, size_t size, BasicSurface<Pixel>& out, int rows, size_t* end) {
    if (data == nullptr || size < 40)
        return false;
    uint32_t headerSize = U32(data);
    int32_t width = static_cast<int32_t>(U32(data + 4));
    int32_t height = static_cast<int32_t>(U32(data + 8));
    uint16_t planes = U16(data + 12);
    uint16_t bits = U16(data + 14);
    uint32_t compression = U32(data + 16);
    uint32_t used = U32(data + 32);
    if (headerSize < 40 || headerSize > size || planes != 1 || compression != 0)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return false;
    bool topDown = height < 0;
    int64_t h = topDown ? -static_cast<int64_t>(height) : height;
    if (rows != 0)
        h = rows;
    if (width <= 0 || width > 16384 || h <= 0 || h > 16384)
        return false;
    size_t colours = bits == 24 ? 0 : (used != 0 ? used : (1u << bits));
    if (colours > 256)
        return false;
    size_t tableAt = headerSize;
    if (tableAt + colours * 4 > size)
        return false;
    Pixel palette[256] = {};
    for (size_t i = 0; i < colours; ++i) {
        const uint8_t* q = data + tableAt + i * 4;
        palette[i] = Store((static_cast<uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0],
                           static_cast<Pixel*>(nullptr));
    }
    size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    size_t pixelsAt = tableAt + colours * 4;
    if (pixelsAt + stride * static_cast<size_t>(h) > size)
        return false;
    // Each byte's two pixels at 4 bits.
    Pixel pair[256][2] = {};
    if (bits == 4)
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = palette[b >> 4];
            pair[b][1] = palette[b & 0x0F];
        }
    out.Resize(width, static_cast<int>(h));
    // One loop per depth: the picture's decode is on the way to the first frame.
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* src = data + pixelsAt + stride * static_cast<size_t>(y);
        Pixel* dst = out.Row(static_cast<int>(topDown ? y : h - 1 - y));
        switch (bits) {
        case 1:
            for (int32_t x = 0; x < width; ++x)
                dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4: {
            const int32_t pairs = width / 2;
            for (int32_t i = 0; i < pairs; ++i)
                std::memcpy(dst + 2 * i, pair[src[i]], sizeof pair[0]);
            if (width % 2 != 0)
                dst[width - 1] = palette[src[pairs] >> 4];
            break;
        }
        case 8:
            for (int32_t x = 0; x < width; ++x)
                dst[x] = palette[src[x]];
            break;
        default:
            for (int32_t x = 0; x < width; ++x)
                dst[x] = Store((static_cast<uint32_t>(src[x * 3 + 2]) << 16) |
                                   (src[x * 3 + 1] << 8) | src[x * 3],
                               static_cast<Pixel*>(nullptr));
        }
    }
    if (end != nullptr)
        *end = pixelsAt + stride * static_cast<size_t>(h);
    return true;
}

} // namespace

bool DecodeDib(const uint8_t* data, size_t size, Surface& out, int rows, size_t* end) {
    return Decode(data, size, out, rows, end);
}

bool DecodeDib(const uint8_t* data, size_t size, IndexedSurface& out, int rows, size_t* end) {
    return Decode(data, size, out, rows, end);
}

} // namespace win16
