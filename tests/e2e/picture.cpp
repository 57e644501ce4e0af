#include "e2e/picture.h"

#include <fstream>
#include <iterator>

namespace e2e {
namespace {

constexpr int PictureWidth = 640, PictureHeight = 480;

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace

Picture::Picture(const std::string& path) {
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

PictureOnScreen::PictureOnScreen(const Picture& picture, int originX, int originY, int scale,
                                 int grid)
    : picture_(picture), originX_(originX), originY_(originY), scale_(scale), grid_(grid) {}

bool PictureOnScreen::Inside(int x, int y) const {
    return x >= originX_ && y >= originY_ && x < originX_ + PictureWidth * scale_ &&
           y < originY_ + PictureHeight * scale_;
}

uint32_t PictureOnScreen::Expected(int x, int y) const {
    if (!Inside(x, y))
        return 0;
    return picture_.At((x - originX_) / scale_, (y - originY_) / scale_);
}

long PictureOnScreen::Mismatches(const Image& screen) const {
    long wrong = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            wrong += screen.At(x, y) != Expected(x, y);
    return wrong;
}

int PictureOnScreen::PiecesShown(const Image& screen) const {
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (!Inside(x, y) && screen.At(x, y) != 0)
                return -1;
    const int pw = PictureWidth / grid_ * scale_, ph = PictureHeight / grid_ * scale_;
    int shown = 0;
    for (int c = 0; c < grid_; ++c)
        for (int r = 0; r < grid_; ++r) {
            bool whole = true, black = true;
            for (int y = originY_ + r * ph; y < originY_ + (r + 1) * ph; ++y)
                for (int x = originX_ + c * pw; x < originX_ + (c + 1) * pw; ++x) {
                    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height)
                        continue;
                    uint32_t p = screen.At(x, y);
                    whole = whole && p == Expected(x, y);
                    black = black && p == 0;
                }
            if (!whole && !black)
                return -1;
            shown += whole && !black;
        }
    return shown;
}

} // namespace e2e
