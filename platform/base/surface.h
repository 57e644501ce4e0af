// A pixel surface: the screen, a bitmap, a backend's frame. Pixels are 0x00RRGGBB, rows top to
// bottom.
#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace win16
