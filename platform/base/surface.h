// A pixel surface: the screen, a bitmap, a backend's frame. Pixels are 0x00RRGGBB, rows top to
// bottom.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/region.h"

namespace win16 {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void Resize(int w, int h, uint32_t fill = 0) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, fill);
    }
    uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
    Rect Bounds() const { return {0, 0, width, height}; }
};

// The bounds of the pixels of `area` (within the surface) that differ from `colour`; empty when
// none do. `row` is room for a row of `colour`, kept from call to call.
inline Rect Differing(const Surface& s, const Rect& area, uint32_t colour,
                      std::vector<uint32_t>& row) {
    if (area.Empty())
        return {};
    const int w = area.Width();
    if (row.size() < static_cast<size_t>(w) || (!row.empty() && row[0] != colour))
        row.assign(std::max(row.size(), static_cast<size_t>(w)), colour);
    const size_t bytes = static_cast<size_t>(w) * sizeof(uint32_t);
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
        const uint32_t* p = s.Row(y);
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
