#include "support/bmp.h"

#include <fstream>
#include <iterator>

namespace {

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint32_t Le16(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

} // namespace

BmpPicture::BmpPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (b[28] | (b[29] << 8)) != 4)
        return;
    uint32_t bits = Le32(b, 10), header = Le32(b, 14);
    int w = static_cast<int>(Le32(b, 18)), h = static_cast<int>(Le32(b, 22));
    size_t stride = ((static_cast<size_t>(w) * 4 + 31) / 32) * 4;
    if (w <= 0 || h <= 0 || b.size() < bits + stride * h || 14 + header + 64 > bits)
        return;
    const unsigned char* palette = b.data() + 14 + header;
    pixels_.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = b.data() + bits + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            int index = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
            const unsigned char* c = palette + index * 4;
            pixels_[static_cast<size_t>(y) * w + x] = (c[2] << 16) | (c[1] << 8) | c[0];
        }
    }
    width_ = w;
    height_ = h;
}

IconFile::IconFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 22 || Le16(b, 0) != 0 || Le16(b, 2) != 1 || Le16(b, 4) < 1)
        return;
    const size_t image = Le32(b, 18);
    if (image + 40 > b.size() || Le16(b, image + 14) != 4)
        return;
    const size_t header = Le32(b, image);
    const int w = static_cast<int>(Le32(b, image + 4)),
              h = static_cast<int>(Le32(b, image + 8)) / 2;
    const size_t stride = ((static_cast<size_t>(w) * 4 + 31) / 32) * 4;
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const size_t palette = image + header, bits = palette + 16 * 4, mask = bits + stride * h;
    if (w <= 0 || h <= 0 || mask + maskStride * h > b.size())
        return;
    pixels_.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = b.data() + bits + static_cast<size_t>(h - 1 - y) * stride;
        const unsigned char* m = b.data() + mask + static_cast<size_t>(h - 1 - y) * maskStride;
        for (int x = 0; x < w; ++x) {
            int index = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
            const unsigned char* c = b.data() + palette + index * 4;
            bool through = (m[x / 8] >> (7 - x % 8)) & 1;
            pixels_[static_cast<size_t>(y) * w + x] =
                through ? 0 : 0xFF000000u | (c[2] << 16) | (c[1] << 8) | c[0];
        }
    }
    width_ = w;
    height_ = h;
}
