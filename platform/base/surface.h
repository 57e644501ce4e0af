// Pixel surfaces, rows top to bottom: `Surface` holds 0x00RRGGBB colours (icons, images handed to
// the display); `IndexedSurface` holds indices into the palette (the screen and bitmaps), a
// quarter of the bytes, converted to colours only where the display is given them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/region.h"

namespace win16 {

template <class Pixel> struct BasicSurface {
    using PixelType = Pixel;
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    void Resize(int w, int h, Pixel fill = 0) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, fill);
    }
    Pixel* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const Pixel* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
    Rect Bounds() const { return {0, 0, width, height}; }
};

using Surface = BasicSurface<uint32_t>;
using IndexedSurface = BasicSurface<uint8_t>;

// The bounds of the pixels of `area` (within the surface) that differ from `colour`; empty when
// none do. `row` is room for a row of `colour`, kept from call to call.
template <class Pixel>
Rect Differing(const BasicSurface<Pixel>& s, const Rect& area, Pixel colour,
               std::vector<Pixel>& row) {
    if (area.Empty())
        return {};
    const int w = area.Width();
    if (row.size() < static_cast<size_t>(w) || (!row.empty() && row[0] != colour))
        row.assign(std::max(row.size(), static_cast<size_t>(w)), colour);
    const size_t bytes = static_cast<size_t>(w) * sizeof(Pixel);
    auto same = [&](int y) { return std::memcmp(s.Row(y) + area.left, row.data(), bytes) == 0; };
    int top = area.top;
    while (top < area.bottom && same(top))
        ++top;
    if (top == area.bottom)
        return {};
    int bottom = area.bottom;
    while (same(bottom - 1))
        --bottom;
    int left = area.right, right = area.left;
    for (int y = top; y < bottom; ++y) {
        const Pixel* p = s.Row(y);
        for (int x = area.left; x < left; ++x)
            if (p[x] != colour) {
                left = x;
                break;
            }
        for (int x = area.right - 1; x >= right; --x)
            if (p[x] != colour) {
                right = x + 1;
                break;
            }
    }
    return {left, top, right, bottom};
}

} // namespace win16
