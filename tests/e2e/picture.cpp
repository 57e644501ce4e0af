#include "e2e/picture.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

constexpr int PictureWidth = 640, PictureHeight = 480;

} // namespace

PictureOnScreen::PictureOnScreen(const Picture& picture, int originX, int originY, int scale,
                                 int grid, ColourBits colours)
    : picture_(picture), originX_(originX), originY_(originY), scale_(scale), grid_(grid),
      colours_(colours), full_(colours.red == 8 && colours.green == 8 && colours.blue == 8) {}

bool PictureOnScreen::Inside(int x, int y) const {
    return x >= originX_ && y >= originY_ && x < originX_ + PictureWidth * scale_ &&
           y < originY_ + PictureHeight * scale_;
}

uint32_t PictureOnScreen::Expected(int x, int y) const {
    if (!Inside(x, y))
        return 0;
    uint32_t rgb = picture_.At((x - originX_) / scale_, (y - originY_) / scale_);
    return full_ ? rgb : colours_.Shown(rgb);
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

Image Fitted(const Picture& picture, int lw, int lh, int width, int height,
             const std::vector<int>& rect) {
    Image out{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0)};
    const int rx = rect[0], ry = rect[1], rw = rect[2], rh = rect[3];
    const int px = (lw - PictureWidth) / 2, py = (lh - PictureHeight) / 2;
    auto logical = [&](int s, int t) -> uint32_t {
        if (s < px || t < py || s >= px + PictureWidth || t >= py + PictureHeight)
            return 0;
        return picture.At(s - px, t - py);
    };
    if (rw % lw == 0 && rh % lh == 0 && rw / lw == rh / lh) {
        const int n = rw / lw;
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x)
                out.pixels[static_cast<size_t>(ry + y) * width + rx + x] = logical(x / n, y / n);
        return out;
    }
    // Every logical pixel added to the real one it falls in.
    std::vector<std::array<uint32_t, 4>> sums(static_cast<size_t>(rw) * rh,
                                              std::array<uint32_t, 4>{});
    for (int t = 0; t < lh; ++t)
        for (int s = 0; s < lw; ++s) {
            uint32_t p = logical(s, t);
            auto& sum = sums[static_cast<size_t>(t * rh / lh) * rw + s * rw / lw];
            sum[0] += (p >> 16) & 0xFF;
            sum[1] += (p >> 8) & 0xFF;
            sum[2] += p & 0xFF;
            sum[3] += 1;
        }
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            const auto& sum = sums[static_cast<size_t>(y) * rw + x];
            const uint32_t n = sum[3], half = n / 2;
            out.pixels[static_cast<size_t>(ry + y) * width + rx + x] =
                n == 0 ? 0
                       : ((sum[0] + half) / n) << 16 | ((sum[1] + half) / n) << 8 |
                             (sum[2] + half) / n;
        }
    return out;
}

std::vector<int> FitRect(int width, int height) {
    int w = width, h = PictureHeight * width / PictureWidth;
    if (h > height) {
        h = height;
        w = PictureWidth * height / PictureHeight;
    }
    return {(width - w) / 2, (height - h) / 2, w, h};
}

long Differences(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height)
        return static_cast<long>(std::max(a.pixels.size(), b.pixels.size()));
    long wrong = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        wrong += a.pixels[i] != b.pixels[i];
    return wrong;
}

std::optional<int> ChangesUntil(const std::function<Image()>& screen,
                                const std::function<bool(const Image&)>& done, Ms timeout) {
    int changes = 0;
    Image last = screen();
    if (!Eventually(
            [&] {
                Image now = screen();
                if (done(now))
                    return true;
                changes += now != last;
                last = std::move(now);
                return false;
            },
            timeout, Ms(5)))
        return std::nullopt;
    return changes;
}

} // namespace e2e
