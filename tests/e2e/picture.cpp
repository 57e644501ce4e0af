#include "e2e/picture.h"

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

} // namespace e2e
