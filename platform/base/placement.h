// Where the platform's logical screen lies on a monitor of real pixels: each logical pixel an
// N x N block of real ones, the rest split evenly around it.
#pragma once

namespace win16 {

struct Placement {
    int scale = 1;
    int width = 0, height = 0;    // logical size
    int offsetX = 0, offsetY = 0; // real pixels left and above the logical screen
};

// `scale` real pixels per logical one on a monitor of `width` x `height` real pixels:
// `forcedScale` when it is 1 or more and leaves at least one logical pixel, else the largest that
// keeps 640 x 480 logical pixels; centred. A screen that scaling makes 640 logical pixels wide
// is cut to 480 high, so that a 640 x 480 picture stands in its middle; at scale 1 the logical
// screen is the monitor.
Placement PlaceScreen(int width, int height, int forcedScale);

// ZOVA_SCALE when set, else 0.
int ForcedScale();

} // namespace win16
