// The backend's decisions that need no display: placement, scale, covers, pixel formats.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "backend/x11/x11.h"
#include "base/palette.h"

namespace win16::x11 {

int DpiScale(double dpi, int limit) {
    int scale = dpi > 0 ? static_cast<int>((dpi + 48) / 96) : 1;
    return std::clamp(scale, 1, std::max(1, limit));
}

double XftDpi(const std::string& resources) {
    size_t at = 0;
    while (at < resources.size()) {
        size_t end = resources.find('\n', at);
        if (end == std::string::npos)
            end = resources.size();
        std::string line = resources.substr(at, end - at);
        at = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(
            std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }),
            key.end());
        if (key != "Xft.dpi" && key != "*dpi")
            continue;
        const char* value = line.c_str() + colon + 1;
        char* stop = nullptr;
        double dpi = std::strtod(value, &stop);
        if (stop != value && dpi > 0 && dpi < 10000)
            return dpi;
    }
    return 0;
}

std::vector<Rect> CoverRects(const std::vector<Rect>& monitors, size_t saver, const Rect& desktop) {
    if (saver >= monitors.size())
        return {};
    // Whatever the monitors say of themselves (mirrors of other sizes, monitors set by hand,
    // gaps between them), everything of the root but the saver's own window gets black.
    Region rest(desktop);
    rest.Subtract(monitors[saver]);
    return rest.Rects();
}

namespace {

bool Contiguous(uint32_t mask) {
    if (mask == 0)
        return false;
    uint32_t low = mask & (~mask + 1);
    return ((mask + low) & mask) == 0;
}

// Places an 8-bit channel into `mask`.
uint32_t Channel(uint32_t value, uint32_t mask) {
    int shift = __builtin_ctz(mask);
    int bits = __builtin_popcount(mask);
    uint32_t v = bits >= 8 ? (value << (bits - 8)) | (value >> (16 - bits > 0 ? 16 - bits : 0))
                           : value >> (8 - bits);
    return (v << shift) & mask;
}

} // namespace

bool Supported(const PixelFormat& f) {
    return (f.bitsPerPixel == 16 || f.bitsPerPixel == 24 || f.bitsPerPixel == 32) &&
           f.scanlinePad >= 8 && f.scanlinePad % 8 == 0 && Contiguous(f.red) &&
           Contiguous(f.green) && Contiguous(f.blue);
}

size_t RowBytes(const PixelFormat& f, int pixels) {
    const size_t pad = static_cast<size_t>(f.scanlinePad);
    const size_t bits = static_cast<size_t>(pixels) * static_cast<size_t>(f.bitsPerPixel);
    return (bits + pad - 1) / pad * (pad / 8);
}

uint32_t PixelValue(const PixelFormat& f, uint32_t colour) {
    if (f.lut != nullptr)
        return f.lut[(colour >> 16) & 0xFF] | f.lut[256 + ((colour >> 8) & 0xFF)] |
               f.lut[512 + (colour & 0xFF)];
    return Channel((colour >> 16) & 0xFF, f.red) | Channel((colour >> 8) & 0xFF, f.green) |
           Channel(colour & 0xFF, f.blue);
}

void ConvertRow(const PixelFormat& f, const uint32_t* from, int count, int repeat, uint8_t* to) {
    const bool plain = f.bitsPerPixel == 32 && f.red == 0xFF0000 && f.green == 0xFF00 &&
                       f.blue == 0xFF && !f.msbFirst && f.lut == nullptr;
    if (plain && repeat == 1) {
        std::memcpy(to, from, static_cast<size_t>(count) * 4);
        return;
    }
    if (plain) {
        // Scaled: each pixel as it is, `repeat` times.
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < repeat; ++k, to += 4)
                std::memcpy(to, from + i, 4);
        return;
    }
    const int bytes = f.bitsPerPixel / 8;
    for (int i = 0; i < count; ++i) {
        uint32_t p = from[i];
        uint32_t v = plain ? p : PixelValue(f, p);
        uint8_t pixel[4];
        for (int b = 0; b < bytes; ++b)
            pixel[b] = static_cast<uint8_t>(v >> (8 * (f.msbFirst ? bytes - 1 - b : b)));
        for (int k = 0; k < repeat; ++k) {
            std::memcpy(to, pixel, static_cast<size_t>(bytes));
            to += bytes;
        }
    }
}

void ConvertRow(const PixelFormat& f, const uint8_t* from, int count, int repeat, uint8_t* to) {
    // Through a short line of colours, which stays in the cache.
    constexpr int Chunk = 256;
    uint32_t line[Chunk];
    const size_t bytes = static_cast<size_t>(f.bitsPerPixel / 8) * static_cast<size_t>(repeat);
    for (int i = 0; i < count; i += Chunk) {
        const int n = std::min(Chunk, count - i);
        PaletteRow(from + i, n, line);
        ConvertRow(f, line, n, repeat, to + static_cast<size_t>(i) * bytes);
    }
}

} // namespace win16::x11
