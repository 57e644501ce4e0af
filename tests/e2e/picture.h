// The saver's picture as it should look on a real screen: read from resources/picture.bmp, and
// screens judged against it piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/xserver.h"
#include "support/bmp.h"

namespace e2e {

using Picture = BmpPicture;

// Where the 640 x 480 picture lies on a screen, and its pieces (`grid` x `grid`).
class PictureOnScreen {
  public:
    // `colours`: the bits the screen keeps of each channel.
    PictureOnScreen(const Picture& picture, int originX, int originY, int scale, int grid,
                    ColourBits colours = {});

    // What the screen shows where the whole picture stands on black.
    uint32_t Expected(int x, int y) const;
    // Real pixels that differ from the whole picture on black (0: the screen is exact).
    long Mismatches(const Image& screen) const;
    // How many pieces show, or -1 when the screen is anything but whole pieces on black.
    int PiecesShown(const Image& screen) const;
    int Pieces() const { return grid_ * grid_; }

  private:
    bool Inside(int x, int y) const;
    const Picture& picture_;
    int originX_, originY_, scale_, grid_;
    ColourBits colours_;
    bool full_;
};

// A window of `width` x `height` showing the whole picture the way a saver framework's window
// does: the picture centred on a logical screen of `logicalWidth` x `logicalHeight`, which fills
// `rect` of the window (x, y, width, height), black around it. A rect as large as the logical
// screen times a whole number shows each logical pixel as a block of real ones; a smaller one
// shows each real pixel as the rounded mean of the logical pixels that fall in it, logical pixel
// (s, t) falling in real (s * rect width / logical width, t * rect height / logical height).
Image Fitted(const Picture& picture, int logicalWidth, int logicalHeight, int width, int height,
             const std::vector<int>& rect);
// Where a window of `width` x `height`, smaller than 640 x 480, shows the 640 x 480 logical
// screen: as large as fits with its shape kept, centred, in whole pixels.
std::vector<int> FitRect(int width, int height);
// Pixels of `a` and `b` (of the same size) that differ; every pixel when the sizes differ.
long Differences(const Image& a, const Image& b);

// On an 800 x 600 screen the prompt stands centred, its body white where the picture has no
// white; the notice stands lower right of it and beyond its edge.
inline bool PromptIn(const Image& screen) {
    return screen.All(255, 350, 40, 25, 0xFFFFFF);
}
inline bool NoticeIn(const Image& screen) {
    return screen.All(564, 300, 6, 95, 0xFFFFFF);
}
// How often the screen changed, read by `screen` every 5 ms, until `done` holds for what it
// shows; nullopt when it never did within `timeout`.
std::optional<int> ChangesUntil(const std::function<Image()>& screen,
                                const std::function<bool(const Image&)>& done, Ms timeout);

} // namespace e2e
